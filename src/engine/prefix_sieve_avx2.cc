// The prefix sieve's filter eight positions at a time, with AVX2 vectors. This
// file alone is built with AVX2 enabled; the sieve calls into it only when the
// processor has AVX2. Its marks are those of markScalar, bit for bit.

#include <immintrin.h>

#include "engine/prefix_sieve_kernel.h"

namespace {

// The eight positions' keys from the sixteen bytes at the first: the low half
// of position j's key is bytes j to j + 3, the high half bytes j + 4 to j + 7.
// Each 128-bit lane shuffles its own copy of the sixteen bytes, the low lane
// for positions 0 to 3, the high lane for 4 to 7.
inline __m256i shuffleOf(int first) {
  alignas(32) int8_t control[32];
  for (int lane = 0; lane < 2; ++lane) {
    for (int j = 0; j < 4; ++j) {
      for (int b = 0; b < 4; ++b) {
        control[16 * lane + 4 * j + b] =
            static_cast<int8_t>(first + 4 * lane + j + b);
      }
    }
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
}

// The marks of the eight positions from `at`, which has sixteen bytes before
// the end, in the low eight bits.
inline uint32_t markEight(const uint32_t* filter, const uint8_t* at,
                          __m256i lowShuffle, __m256i highShuffle,
                          __m256i lowMask, __m256i highMask) {
  const __m128i bytes =
      _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                   _mm_set1_epi8(static_cast<char>(kLowerBits & 0xFF)));
  const __m256i both = _mm256_broadcastsi128_si256(bytes);
  const __m256i low =
      _mm256_and_si256(_mm256_shuffle_epi8(both, lowShuffle), lowMask);
  const __m256i high =
      _mm256_and_si256(_mm256_shuffle_epi8(both, highShuffle), highMask);
  const __m256i mixed = _mm256_xor_si256(
      low,
      _mm256_mullo_epi32(high, _mm256_set1_epi32(static_cast<int>(kMixHigh))));
  const __m256i block = _mm256_srli_epi32(
      _mm256_mullo_epi32(mixed, _mm256_set1_epi32(static_cast<int>(kMixBlock))),
      32 - kFilterBlockBits);
  const __m256i which = _mm256_srli_epi32(
      _mm256_mullo_epi32(mixed, _mm256_set1_epi32(static_cast<int>(kMixBits))),
      22);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i bits = _mm256_or_si256(
      _mm256_sllv_epi32(one, _mm256_and_si256(which, _mm256_set1_epi32(31))),
      _mm256_sllv_epi32(one, _mm256_srli_epi32(which, 5)));
  const __m256i blocks =
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(filter), block, 4);
  const __m256i pass = _mm256_cmpeq_epi32(_mm256_and_si256(blocks, bits), bits);
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
}

void markAvx2(const uint32_t* filter, uint64_t keyMask, const uint8_t* text,
              size_t from, size_t to, size_t end, uint64_t* marks) {
  // Groups of 64 positions whose last reads sixteen bytes before the end go
  // eight at a time; the rest, near the end, one at a time.
  const __m256i lowShuffle = shuffleOf(0);
  const __m256i highShuffle = shuffleOf(4);
  const __m256i lowMask =
      _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(keyMask)));
  const __m256i highMask =
      _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(keyMask >> 32)));
  size_t group = from;
  for (; group < to && to - group >= 64 && end - group >= 64 + 8; group += 64) {
    uint64_t word = 0;
    for (int eight = 0; eight < 8; ++eight) {
      word |= uint64_t{markEight(filter, text + group + 8 * eight, lowShuffle,
                                 highShuffle, lowMask, highMask)}
              << (8 * eight);
    }
    marks[(group - from) / 64] = word;
  }
  if (group < to) {
    markScalar(filter, keyMask, text, group, to, end,
               marks + (group - from) / 64);
  }
}

}  // namespace

SieveMarker avx2SieveMarker() {
  return markAvx2;
}
