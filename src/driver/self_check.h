// The start-up self-check. The build stamps a CRC-64 of the linked executable
// into a reserved field of the executable itself (tools/stamp_executable); at
// start the program reads its own file and compares, so that any changed byte
// is detected.

#ifndef DRIVER_SELF_CHECK_H_
#define DRIVER_SELF_CHECK_H_

#include <cstddef>
#include <cstdint>

enum class SelfCheckResult {
  kIntact,      // the stamped checksum matches the file
  kAltered,     // a byte differs, or the stamp field is missing or damaged
  kUnreadable,  // the file cannot be read; the run goes on unchecked
};

// The size of the stamp field: a 16-byte marker followed by the 8-byte
// checksum.
constexpr size_t kStampMarkerSize = 16;
constexpr size_t kStampFieldSize = kStampMarkerSize + 8;

// Checks the executable file at `path` (normally /proc/self/exe).
SelfCheckResult checkExecutable(const char* path);

// The offset of the one stamp field in `image`, or -1 when there is none or
// more than one.
long findStampField(const unsigned char* image, size_t size);

// CRC-64 of `image` with the 8 checksum bytes of the field at `fieldOffset`
// taken as zero.
uint64_t imageChecksum(const unsigned char* image, size_t size,
                       size_t fieldOffset);

// Reads and writes the stored checksum of the field at `fieldOffset`
// (little-endian).
uint64_t storedChecksum(const unsigned char* image, size_t fieldOffset);
void storeChecksum(unsigned char* image, size_t fieldOffset, uint64_t checksum);

#endif  // DRIVER_SELF_CHECK_H_
