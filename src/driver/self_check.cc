#include "driver/self_check.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstring>

#include "base/cpu_features.h"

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

// The stamp: a CRC-32C of the loaded segments, with the stamp's format in the
// high half of the 64-bit field, so that a stamp of another format is no
// match. CRC-32C because the processor computes it eight bytes an instruction
// (SSE 4.2), which makes the check of the whole executable at start-up cost
// tens of microseconds; slicing by eight where it does not.
constexpr uint64_t kStampFormat = 2;
constexpr uint32_t kCrc32cPolynomial = 0x82F63B78;  // Castagnoli, reflected

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k gives the CRC of a byte followed by k zero bytes; table 0 is the
// byte-at-a-time table.
constexpr CrcTables makeCrcTables() {
  CrcTables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? (crc >> 1) ^ kCrc32cPolynomial : crc >> 1;
    }
    tables[0][byte] = crc;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t byte = 0; byte < 256; ++byte) {
      const uint32_t before = tables[k - 1][byte];
      tables[k][byte] = (before >> 8) ^ tables[0][before & 0xff];
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

uint64_t loadLittle(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

uint32_t crcBytes(uint32_t crc, const unsigned char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    crc = kCrcTables[0][(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  }
  return crc;
}

uint32_t crcSliced(uint32_t crc, const unsigned char* bytes, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = loadLittle(bytes + i) ^ crc;
    crc = kCrcTables[7][word & 0xff] ^ kCrcTables[6][(word >> 8) & 0xff] ^
          kCrcTables[5][(word >> 16) & 0xff] ^
          kCrcTables[4][(word >> 24) & 0xff] ^
          kCrcTables[3][(word >> 32) & 0xff] ^
          kCrcTables[2][(word >> 40) & 0xff] ^
          kCrcTables[1][(word >> 48) & 0xff] ^ kCrcTables[0][word >> 56];
  }
  return crcBytes(crc, bytes + i, size - i);
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t crcHardware(
    uint32_t crc, const unsigned char* bytes, size_t size) {
  uint64_t value = crc;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    value = __builtin_ia32_crc32di(value, loadLittle(bytes + i));
  }
  return crcBytes(static_cast<uint32_t>(value), bytes + i, size - i);
}
#endif

uint32_t crcUpdate(uint32_t crc, const unsigned char* bytes, size_t size) {
  return crc32cUpdate(crc, bytes, size, true);
}

uint32_t crcZeros(uint32_t crc, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    crc = kCrcTables[0][crc & 0xff] ^ (crc >> 8);
  }
  return crc;
}

constexpr int kMaskCount = kStripFieldCount + 1;

// The CRC of `range` with every byte inside `masks` (sorted, not overlapping)
// taken as zero.
uint32_t crcMasked(uint32_t crc, const unsigned char* image, FileRange range,
                   const FileRange* masks) {
  uint64_t at = range.begin;
  for (int i = 0; i < kMaskCount && at < range.end; ++i) {
    if (masks[i].end <= at || masks[i].begin >= range.end) {
      continue;
    }
    uint64_t maskBegin = masks[i].begin > at ? masks[i].begin : at;
    uint64_t maskEnd = masks[i].end < range.end ? masks[i].end : range.end;
    crc = crcUpdate(crc, image + at, maskBegin - at);
    crc = crcZeros(crc, maskEnd - maskBegin);
    at = maskEnd;
  }
  return crcUpdate(crc, image + at, range.end - at);
}

void sortMasks(FileRange* masks) {
  for (int i = 1; i < kMaskCount; ++i) {
    for (int j = i; j > 0 && masks[j].begin < masks[j - 1].begin; --j) {
      FileRange swap = masks[j];
      masks[j] = masks[j - 1];
      masks[j - 1] = swap;
    }
  }
}

// The number of stamp fields in `size` bytes at `bytes`, up to two, and the
// offset of the first.
int countStampFields(const unsigned char* bytes, size_t size, size_t* first) {
  unsigned char marker[kStampMarkerSize];
  for (size_t i = 0; i < kStampMarkerSize; ++i) {
    marker[i] = strrepStampField[i];
  }
  int found = 0;
  size_t at = 0;
  while (found < 2 && size - at >= kStampFieldSize) {
    const void* hit =
        memmem(bytes + at, size - at - (kStampFieldSize - kStampMarkerSize),
               marker, kStampMarkerSize);
    if (hit == nullptr) {
      break;
    }
    size_t offset =
        static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
    if (found == 0) {
      *first = offset;
    }
    ++found;
    at = offset + 1;
  }
  return found;
}

}  // namespace

uint32_t crc32cUpdate(uint32_t crc, const unsigned char* bytes, size_t size,
                      bool mayUseInstruction) {
#if defined(__x86_64__)
  const bool hardware = cpuFeatures().sse42;
  if (hardware && mayUseInstruction) {
    return crcHardware(crc, bytes, size);
  }
#endif
  (void)mayUseInstruction;
  return crcSliced(crc, bytes, size);
}

long findStampField(const unsigned char* image, size_t size) {
  size_t first = 0;
  return countStampFields(image, size, &first) == 1 ? static_cast<long>(first)
                                                    : -1;
}

long findLoadedStampField(const unsigned char* image, const ElfLayout& layout) {
  long found = -1;
  for (int i = 0; i < layout.segmentCount; ++i) {
    const FileRange& segment = layout.segments[i];
    size_t first = 0;
    int count = countStampFields(image + segment.begin,
                                 segment.end - segment.begin, &first);
    long offset = static_cast<long>(segment.begin + first);
    // Segments may share file bytes: the same field seen twice is one field.
    if (count > 1 || (count == 1 && found >= 0 && found != offset)) {
      return -1;
    }
    if (count == 1) {
      found = offset;
    }
  }
  return found;
}

uint64_t loadedChecksum(const unsigned char* image, const ElfLayout& layout,
                        size_t fieldOffset) {
  FileRange masks[kMaskCount];
  for (int i = 0; i < kStripFieldCount; ++i) {
    masks[i] = layout.stripFields[i];
  }
  masks[kStripFieldCount] =
      FileRange{fieldOffset + kStampMarkerSize, fieldOffset + kStampFieldSize};
  sortMasks(masks);
  uint32_t crc = ~0u;
  for (int i = 0; i < layout.segmentCount; ++i) {
    crc = crcMasked(crc, image, layout.segments[i], masks);
  }
  return kStampFormat << 32 | ~crc;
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

SelfCheckResult checkImage(const unsigned char* image, size_t size) {
  ElfLayout layout;
  if (!readElfLayout(image, size, &layout)) {
    return SelfCheckResult::kUnreadable;
  }
  long field = findLoadedStampField(image, layout);
  if (field < 0) {
    return SelfCheckResult::kAltered;
  }
  size_t offset = static_cast<size_t>(field);
  return loadedChecksum(image, layout, offset) == storedChecksum(image, offset)
             ? SelfCheckResult::kIntact
             : SelfCheckResult::kAltered;
}

SelfCheckResult checkExecutable(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return SelfCheckResult::kUnreadable;
  }
  // Mapped rather than read into the heap: the check needs no allocation that
  // could fail, whatever the file's size.
  struct stat info;
  void* image = MAP_FAILED;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    image = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ,
                 MAP_PRIVATE, fd, 0);
  }
  close(fd);
  if (image == MAP_FAILED) {
    return SelfCheckResult::kUnreadable;
  }
  size_t size = static_cast<size_t>(info.st_size);
  SelfCheckResult result =
      checkImage(static_cast<const unsigned char*>(image), size);
  munmap(image, size);
  return result;
}

const char* ownExecutablePath() {
  // Started as usual, the kernel loaded the program and its interpreter, and
  // /proc/self/exe names the program whatever its argv[0] says. Started
  // through the dynamic loader, the kernel loaded the loader alone (no
  // interpreter base), and the loader knows the program by the name it was
  // given; the stamp field lies in that file.
  if (getauxval(AT_BASE) != 0) {
    return "/proc/self/exe";
  }
  Dl_info info;
  if (dladdr(const_cast<const unsigned char*>(strrepStampField), &info) != 0 &&
      info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    return info.dli_fname;
  }
  return "/proc/self/exe";
}

SelfCheckResult checkOwnExecutable() {
  return checkExecutable(ownExecutablePath());
}
