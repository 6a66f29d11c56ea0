#include "driver/elf_layout.h"

#include <elf.h>

#include <cstddef>
#include <cstring>

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kNativeData = ELFDATA2LSB;
#else
constexpr unsigned char kNativeData = ELFDATA2MSB;
#endif

FileRange fieldRange(size_t offset, size_t size) {
  return FileRange{offset, offset + size};
}

// The header and program headers are copied out, since the image need not be
// aligned for them.
template <typename Header, typename ProgramHeader>
bool readLayout(const unsigned char* image, size_t size, ElfLayout* layout) {
  Header header;
  if (size < sizeof header) {
    return false;
  }
  std::memcpy(&header, image, sizeof header);
  if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phoff > size ||
      header.e_phnum > (size - header.e_phoff) / sizeof(ProgramHeader)) {
    return false;
  }
  layout->segmentCount = 0;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ProgramHeader segment;
    std::memcpy(&segment, image + header.e_phoff + i * sizeof segment,
                sizeof segment);
    if (segment.p_type != PT_LOAD) {
      continue;
    }
    if (layout->segmentCount == kMaxLoadSegments || segment.p_offset > size ||
        segment.p_filesz > size - segment.p_offset) {
      return false;
    }
    layout->segments[layout->segmentCount++] =
        FileRange{segment.p_offset, segment.p_offset + segment.p_filesz};
  }
  layout->stripFields[0] =
      fieldRange(offsetof(Header, e_shoff), sizeof header.e_shoff);
  layout->stripFields[1] =
      fieldRange(offsetof(Header, e_shnum), sizeof header.e_shnum);
  layout->stripFields[2] =
      fieldRange(offsetof(Header, e_shstrndx), sizeof header.e_shstrndx);
  return layout->segmentCount > 0;
}

}  // namespace

bool readElfLayout(const unsigned char* image, size_t size, ElfLayout* layout) {
  if (size < EI_NIDENT || std::memcmp(image, ELFMAG, SELFMAG) != 0 ||
      image[EI_DATA] != kNativeData || image[EI_VERSION] != EV_CURRENT) {
    return false;
  }
  if (image[EI_CLASS] == ELFCLASS64) {
    return readLayout<Elf64_Ehdr, Elf64_Phdr>(image, size, layout);
  }
  if (image[EI_CLASS] == ELFCLASS32) {
    return readLayout<Elf32_Ehdr, Elf32_Phdr>(image, size, layout);
  }
  return false;
}
