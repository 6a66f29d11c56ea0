// The prefix sieve's filter: the hash of a key, its block and bits, the scalar
// marker of candidates, and the vector marker, written over a vector type and
// compiled in the AVX2 kernels' file (kernels_avx2.cc), which must agree with
// the scalar one bit for bit. Everything here has internal linkage: each file
// that includes it gets its own copy, built with that file's instructions.

#ifndef ENGINE_SIMD_PREFIX_SIEVE_KERNEL_H_
#define ENGINE_SIMD_PREFIX_SIEVE_KERNEL_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/load_little.h"

// Sets bit (p - from) % 64 of marks[(p - from) / 64] for each position p in
// [from, to) whose key passes the filter, and clears the other bits of those
// words; each position has a key's bytes before end. `keyMask` keeps a key's
// bytes of a 64-bit word. A vector marker takes whole groups of 64 positions
// from `from` while their reads stay before end and returns where it stopped;
// markScalar does the rest.
using SieveMarker = size_t (*)(const uint32_t* filter, uint64_t keyMask,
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
    return loadLittle64(at);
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

// The vector marker. V gives, beside the byte operations of the literal
// scanner's kernels, operations on 32-bit lanes: splat32, multiply32 (the low
// half of each product), shiftRight32<n>, shiftLeftEach32 (each lane by its own
// count), differ (xor), gather32 (a lane from a table by each lane's index),
// equal32 and mask32 (a bit per lane). Eight keys to a vector of 32 bytes: each
// 16-byte lane builds four keys from its own copy of the same sixteen bytes.
template <typename V>
typename V::Vector sieveShuffle(int first) {
  static_assert(V::kBytes == 32);
  alignas(32) uint8_t control[32];
  for (int lane = 0; lane < 2; ++lane) {
    for (int j = 0; j < 4; ++j) {
      for (int b = 0; b < 4; ++b) {
        control[16 * lane + 4 * j + b] =
            static_cast<uint8_t>(first + 4 * lane + j + b);
      }
    }
  }
  return V::load(control);
}

// The marks of the eight positions from `at`, which has sixteen bytes before
// the end, in the low eight bits. The low half of position j's key is bytes
// j to j + 3, the high half bytes j + 4 to j + 7.
template <typename V>
uint64_t markEight(const uint32_t* filter, const uint8_t* at,
                   typename V::Vector lowShuffle,
                   typename V::Vector highShuffle, typename V::Vector lowMask,
                   typename V::Vector highMask) {
  using Vector = typename V::Vector;
  const Vector both =
      V::either(V::loadTable(at), V::splat(static_cast<uint8_t>(kLowerBits)));
  const Vector low = V::both(V::shuffle(both, lowShuffle), lowMask);
  const Vector high = V::both(V::shuffle(both, highShuffle), highMask);
  const Vector mixed =
      V::differ(low, V::multiply32(high, V::splat32(kMixHigh)));
  const Vector block = V::template shiftRight32<32 - kFilterBlockBits>(
      V::multiply32(mixed, V::splat32(kMixBlock)));
  const Vector which =
      V::template shiftRight32<22>(V::multiply32(mixed, V::splat32(kMixBits)));
  const Vector one = V::splat32(1);
  const Vector bits =
      V::either(V::shiftLeftEach32(one, V::both(which, V::splat32(31))),
                V::shiftLeftEach32(one, V::template shiftRight32<5>(which)));
  const Vector blocks = V::gather32(filter, block);
  return V::mask32(V::equal32(V::both(blocks, bits), bits));
}

template <typename V>
size_t markVectors(const uint32_t* filter, uint64_t keyMask,
                   const uint8_t* text, size_t from, size_t to, size_t end,
                   uint64_t* marks) {
  const typename V::Vector lowShuffle = sieveShuffle<V>(0);
  const typename V::Vector highShuffle = sieveShuffle<V>(4);
  const typename V::Vector lowMask = V::splat32(static_cast<uint32_t>(keyMask));
  const typename V::Vector highMask =
      V::splat32(static_cast<uint32_t>(keyMask >> 32));
  size_t group = from;
  for (; group < to && to - group >= 64 && end - group >= 64 + 8; group += 64) {
    uint64_t word = 0;
    for (int eight = 0; eight < 8; ++eight) {
      word |= markEight<V>(filter, text + group + 8 * eight, lowShuffle,
                           highShuffle, lowMask, highMask)
              << (8 * eight);
    }
    marks[(group - from) / 64] = word;
  }
  return group;
}

}  // namespace

#endif  // ENGINE_SIMD_PREFIX_SIEVE_KERNEL_H_
