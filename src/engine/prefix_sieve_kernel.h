// The prefix sieve's filter: the hash of a key, its block and bits, and the
// scalar marker of candidates, which the vector marker (prefix_sieve_avx2.cc)
// must agree with bit for bit. Everything here has internal linkage: each file
// that includes it gets its own copy, built with that file's instructions.

#ifndef ENGINE_PREFIX_SIEVE_KERNEL_H_
#define ENGINE_PREFIX_SIEVE_KERNEL_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Sets bit (p - from) % 64 of marks[(p - from) / 64] for each position p in
// [from, to) whose key passes the filter, and clears the other bits of those
// words; each position has a key's bytes before end. `keyMask` keeps a key's
// bytes of a 64-bit word. At most 64 * kMarkWords positions.
using SieveMarker = void (*)(const uint32_t* filter, uint64_t keyMask,
                             const uint8_t* text, size_t from, size_t to,
                             size_t end, uint64_t* marks);

// The marker with AVX2 vectors; only for processors that have them.
SieveMarker avx2SieveMarker();

namespace {

// The filter: 2^16 blocks of 32 bits (256 KiB, which stays in a core's
// second-level cache beside the text and the winners), two bits of one block
// for each key. Its size is fixed, so that every shift is a constant.
constexpr int kFilterBlockBits = 16;
constexpr size_t kFilterBlocks = size_t{1} << kFilterBlockBits;

// The hash works on the key's two halves in 32-bit lanes, as eight positions
// at a time take it in a vector: the high half mixed into the low, then two
// products whose top bits, which every bit of the key reaches, give the block
// and the two bits.
constexpr uint32_t kMixHigh = 0x9E3779B1;
constexpr uint32_t kMixBlock = 0x85EBCA77;
constexpr uint32_t kMixBits = 0xC2B2AE3D;

// Bit 5 of every byte. The filter takes each byte with it set: A-Z then read
// as a-z without a compare, and the few other bytes that meet that way (`@`
// and a backquote, `[` and `{`, ...) only make a candidate more.
constexpr uint64_t kLowerBits = 0x2020202020202020;

struct FilterBits {
  uint32_t block;
  uint32_t bits;
};

// The block and bits of a key whose bytes already have bit 5 set.
inline FilterBits filterBits(uint64_t lowerKey) {
  const uint32_t low = static_cast<uint32_t>(lowerKey);
  const uint32_t high = static_cast<uint32_t>(lowerKey >> 32);
  const uint32_t mixed = low ^ (high * kMixHigh);
  const uint32_t bits = (mixed * kMixBits) >> 22;
  return FilterBits{
      (mixed * kMixBlock) >> (32 - kFilterBlockBits),
      (uint32_t{1} << (bits & 31)) | (uint32_t{1} << (bits >> 5))};
}

// The bytes at `at`, at most eight and at most `available`, the first in the
// low bits.
inline uint64_t loadKeyBytes(const uint8_t* at, size_t available) {
  uint64_t word = 0;
  if (available >= 8) {
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
      word = __builtin_bswap64(word);
    }
    return word;
  }
  for (size_t j = available; j > 0; --j) {
    word = word << 8 | at[j - 1];
  }
  return word;
}

inline bool passesFilter(const uint32_t* filter, uint64_t keyMask,
                         const uint8_t* at, size_t available) {
  const FilterBits f =
      filterBits((loadKeyBytes(at, available) | kLowerBits) & keyMask);
  return (filter[f.block] & f.bits) == f.bits;
}

// One position at a time, each mark shifted in from the top, so that after
// 64 positions the first is bit 0: no shift by a variable count.
[[maybe_unused]] void markScalar(const uint32_t* filter, uint64_t keyMask,
                                 const uint8_t* text, size_t from, size_t to,
                                 size_t end, uint64_t* marks) {
  for (size_t group = from; group < to; group += 64) {
    const size_t count = std::min<size_t>(64, to - group);
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t p = group + i;
      const uint64_t pass =
          passesFilter(filter, keyMask, text + p, end - p) ? 1 : 0;
      bits = bits >> 1 | pass << 63;
    }
    marks[(group - from) / 64] = count == 64 ? bits : bits >> (64 - count);
  }
}

}  // namespace

#endif  // ENGINE_PREFIX_SIEVE_KERNEL_H_
