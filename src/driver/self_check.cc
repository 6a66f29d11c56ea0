#include "driver/self_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

// The reserved field. The marker is random bytes that occur nowhere else in the
// executable; the checksum bytes are zero until the build stamps them. `used`
// keeps the field through linking, and volatile keeps the compiler from copying
// the marker anywhere else.
extern "C" {
__attribute__((
    used)) volatile unsigned char strrepStampField[kStampFieldSize] = {
    0x8f, 0x3a, 0xd1, 0x5e, 0x27, 0xc4, 0x9b, 0x60, 0xe2, 0x1d, 0x74, 0xb8,
    0x0c, 0xf5, 0x46, 0xa9, 0,    0,    0,    0,    0,    0,    0,    0};
}

namespace {

constexpr uint64_t kCrc64Polynomial =
    0xC96C5795D7870F42ull;  // CRC-64/XZ, reflected

constexpr std::array<uint64_t, 256> makeCrcTable() {
  std::array<uint64_t, 256> table{};
  for (uint64_t byte = 0; byte < 256; ++byte) {
    uint64_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? (crc >> 1) ^ kCrc64Polynomial : crc >> 1;
    }
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<uint64_t, 256> kCrcTable = makeCrcTable();

uint64_t crcUpdate(uint64_t crc, const unsigned char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    crc = kCrcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  }
  return crc;
}

}  // namespace

long findStampField(const unsigned char* image, size_t size) {
  unsigned char marker[kStampMarkerSize];
  for (size_t i = 0; i < kStampMarkerSize; ++i) {
    marker[i] = strrepStampField[i];
  }
  long found = -1;
  const unsigned char* from = image;
  size_t left = size;
  while (left >= kStampFieldSize) {
    const void* hit = memmem(from, left - (kStampFieldSize - kStampMarkerSize),
                             marker, kStampMarkerSize);
    if (hit == nullptr) {
      break;
    }
    if (found >= 0) {
      return -1;
    }
    found = static_cast<const unsigned char*>(hit) - image;
    from = static_cast<const unsigned char*>(hit) + 1;
    left = size - static_cast<size_t>(from - image);
  }
  return found;
}

uint64_t imageChecksum(const unsigned char* image, size_t size,
                       size_t fieldOffset) {
  static constexpr unsigned char kZeros[8] = {};
  size_t slot = fieldOffset + kStampMarkerSize;
  uint64_t crc = ~0ull;
  crc = crcUpdate(crc, image, slot);
  crc = crcUpdate(crc, kZeros, sizeof kZeros);
  crc = crcUpdate(crc, image + slot + 8, size - slot - 8);
  return ~crc;
}

uint64_t storedChecksum(const unsigned char* image, size_t fieldOffset) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | image[fieldOffset + kStampMarkerSize + i];
  }
  return value;
}

void storeChecksum(unsigned char* image, size_t fieldOffset,
                   uint64_t checksum) {
  for (int i = 0; i < 8; ++i) {
    image[fieldOffset + kStampMarkerSize + i] =
        static_cast<unsigned char>(checksum >> (8 * i));
  }
}

SelfCheckResult checkExecutable(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return SelfCheckResult::kUnreadable;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return SelfCheckResult::kUnreadable;
  }
  size_t size = static_cast<size_t>(info.st_size);
  unsigned char* image = new (std::nothrow) unsigned char[size + 1];
  if (image == nullptr) {
    close(fd);
    return SelfCheckResult::kUnreadable;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, image + got, size - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  SelfCheckResult result;
  if (got != size) {
    result = SelfCheckResult::kUnreadable;
  } else {
    long field = findStampField(image, size);
    result =
        field >= 0 && imageChecksum(image, size, static_cast<size_t>(field)) ==
                          storedChecksum(image, static_cast<size_t>(field))
            ? SelfCheckResult::kIntact
            : SelfCheckResult::kAltered;
  }
  delete[] image;
  return result;
}
