// Small ELF images built in memory for the self-check's tests: a 64-bit
// header, program headers and the bytes of each segment.

#ifndef DRIVER_ELF_IMAGE_H_
#define DRIVER_ELF_IMAGE_H_

#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct TestSegment {
  uint32_t type;
  uint64_t offset;
  uint64_t size;
};

// A file of `fileSize` filler bytes with an ELF header whose program headers
// (at offset 64) describe `segments`, and section header fields set.
std::vector<unsigned char> elfImage(size_t fileSize,
                                    const std::vector<TestSegment>& segments);

// Offsets of the header fields a strip rewrites.
constexpr size_t kShoffOffset = offsetof(Elf64_Ehdr, e_shoff);
constexpr size_t kShnumOffset = offsetof(Elf64_Ehdr, e_shnum);
constexpr size_t kShstrndxOffset = offsetof(Elf64_Ehdr, e_shstrndx);

#endif  // DRIVER_ELF_IMAGE_H_
