// The start-up self-check. The build stamps a CRC-32C of the linked
// executable's loadable segments, with the stamp's format, into a reserved
// field of the executable itself (tools/stamp_executable); at start the program
// maps its own file and compares, so that any changed byte of code or data is
// detected, while a strip, which drops only symbols, debug sections and section
// headers, leaves the checksum as it was.

#ifndef DRIVER_SELF_CHECK_H_
#define DRIVER_SELF_CHECK_H_

#include <cstddef>
#include <cstdint>

#include "driver/elf_layout.h"

enum class SelfCheckResult {
  kIntact,      // the stamped checksum matches the file
  kAltered,     // a byte differs, or the stamp field is missing or damaged
  kUnreadable,  // the file cannot be read or is no well-formed ELF image; the
                // run goes on unchecked
};

// The size of the stamp field: a 16-byte marker followed by the 8-byte
// checksum.
constexpr size_t kStampMarkerSize = 16;
constexpr size_t kStampFieldSize = kStampMarkerSize + 8;

// Checks the file that holds the running program's code (ownExecutablePath).
SelfCheckResult checkOwnExecutable();

// The name of the file that holds the running program: /proc/self/exe for a
// program the kernel started with its interpreter; started through the dynamic
// loader, where /proc/self/exe would name the loader, the name the loader was
// given for it.
const char* ownExecutablePath();

// Checks the executable file at `path`.
SelfCheckResult checkExecutable(const char* path);

// Checks `image`, a whole executable file in memory.
SelfCheckResult checkImage(const unsigned char* image, size_t size);

// The offset of the one stamp field in `image`, or -1 when there is none or
// more than one.
long findStampField(const unsigned char* image, size_t size);

// The file offset of the one stamp field inside the loadable segments of
// `image`, or -1 when there is none or more than one.
long findLoadedStampField(const unsigned char* image, const ElfLayout& layout);

// The stamp of `image`: the format (2) in the high 32 bits, and the CRC-32C of
// the loadable segments in program header order, with the strip fields of the
// ELF header and the 8 checksum bytes of the field at `fieldOffset` taken as
// zero, in the low 32.
uint64_t loadedChecksum(const unsigned char* image, const ElfLayout& layout,
                        size_t fieldOffset);

// The CRC-32C of `size` bytes after `crc` (pre- and post-conditioning are
// the caller's): with the processor's instruction where it has one and
// `mayUseInstruction` allows it, else eight bytes a step through tables.
uint32_t crc32cUpdate(uint32_t crc, const unsigned char* bytes, size_t size,
                      bool mayUseInstruction);

// Reads and writes the stored checksum of the field at `fieldOffset`
// (little-endian).
uint64_t storedChecksum(const unsigned char* image, size_t fieldOffset);
void storeChecksum(unsigned char* image, size_t fieldOffset, uint64_t checksum);

#endif  // DRIVER_SELF_CHECK_H_
