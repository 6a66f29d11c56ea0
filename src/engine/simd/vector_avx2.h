// The AVX2 operations of the engine's vector kernels, 32 bytes at a time, for
// the kernels' file built for AVX2. Internal linkage, as in vector_sse2.h.

#ifndef ENGINE_SIMD_VECTOR_AVX2_H_
#define ENGINE_SIMD_VECTOR_AVX2_H_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Avx2Vectors {
  using Vector = __m256i;
  static constexpr size_t kBytes = 32;

  static Vector load(const uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  }
  static void store(uint8_t* bytes, Vector v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), v);
  }
  // A 16-entry table in each 16-byte lane, as the shuffle takes it.
  static Vector loadTable(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }
  static Vector splat(uint8_t byte) {
    return _mm256_set1_epi8(static_cast<char>(byte));
  }
  static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  static Vector select(Vector mask, Vector a, Vector b) {
    return _mm256_blendv_epi8(b, a, mask);
  }
  static Vector shuffle(Vector table, Vector index) {
    return _mm256_shuffle_epi8(table, index);
  }
  static Vector nibbleHigh(Vector v) { return _mm256_srli_epi16(v, 4); }
  static uint64_t mask(Vector v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
  }
  static uint64_t nonzero(Vector v) {
    return ~mask(equal(v, _mm256_setzero_si256())) & 0xFFFFFFFFu;
  }

  // Eight 32-bit lanes, for the prefix sieve's hash.
  static Vector splat32(uint32_t word) {
    return _mm256_set1_epi32(static_cast<int>(word));
  }
  static Vector differ(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
  static Vector multiply32(Vector a, Vector b) {
    return _mm256_mullo_epi32(a, b);
  }
  template <int kBits>
  static Vector shiftRight32(Vector v) {
    return _mm256_srli_epi32(v, kBits);
  }
  static Vector shiftLeftEach32(Vector v, Vector counts) {
    return _mm256_sllv_epi32(v, counts);
  }
  static Vector gather32(const uint32_t* table, Vector index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index,
                                  4);
  }
  static Vector equal32(Vector a, Vector b) { return _mm256_cmpeq_epi32(a, b); }
  static uint64_t mask32(Vector v) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
  }
};

}  // namespace

#endif  // ENGINE_SIMD_VECTOR_AVX2_H_
