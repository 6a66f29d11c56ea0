// The parts of an ELF executable that the self-check covers: the file ranges
// of its loadable segments (what the loader maps and runs), and the fields of
// the ELF header that a strip rewrites (where the section headers are), which
// the checksum leaves out.

#ifndef DRIVER_ELF_LAYOUT_H_
#define DRIVER_ELF_LAYOUT_H_

#include <cstddef>
#include <cstdint>

// Bytes [begin, end) of a file.
struct FileRange {
  uint64_t begin;
  uint64_t end;
};

constexpr int kMaxLoadSegments = 16;
constexpr int kStripFieldCount = 3;

struct ElfLayout {
  // The PT_LOAD segments' file ranges, in program header order.
  int segmentCount = 0;
  FileRange segments[kMaxLoadSegments];
  // e_shoff, e_shnum and e_shstrndx: a strip rewrites them when it drops
  // sections.
  FileRange stripFields[kStripFieldCount];
};

// Reads the layout of `image`, the whole file. Returns false when it is not a
// well-formed ELF image in the byte order of this machine (32 or 64 bits), or
// has no loadable segment, more than kMaxLoadSegments, or one that reaches past
// the end of the file.
bool readElfLayout(const unsigned char* image, size_t size, ElfLayout* layout);

#endif  // DRIVER_ELF_LAYOUT_H_
