#include "driver/elf_image.h"

#include <cstring>

std::vector<unsigned char> elfImage(size_t fileSize,
                                    const std::vector<TestSegment>& segments) {
  std::vector<unsigned char> image(fileSize);
  for (size_t i = 0; i < fileSize; ++i) {
    image[i] = static_cast<unsigned char>(i * 131 + 7);
  }
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof header;
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = static_cast<uint16_t>(segments.size());
  header.e_shoff = fileSize - 64;
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 30;
  header.e_shstrndx = 29;
  std::memcpy(image.data(), &header, sizeof header);
  for (size_t i = 0; i < segments.size(); ++i) {
    Elf64_Phdr program{};
    program.p_type = segments[i].type;
    program.p_offset = segments[i].offset;
    program.p_vaddr = segments[i].offset;
    program.p_filesz = segments[i].size;
    program.p_memsz = segments[i].size;
    std::memcpy(image.data() + sizeof header + i * sizeof program, &program,
                sizeof program);
  }
  return image;
}
