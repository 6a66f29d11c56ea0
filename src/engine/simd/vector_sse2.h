// The SSE2 operations of the engine's vector kernels, 16 bytes at a time, for
// the kernels' files built for SSE2 and above. Internal linkage: each file
// that includes it gets its own copy, built with that file's instructions.

#ifndef ENGINE_SIMD_VECTOR_SSE2_H_
#define ENGINE_SIMD_VECTOR_SSE2_H_

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Sse2Vectors {
  using Vector = __m128i;
  static constexpr size_t kBytes = 16;

  static Vector load(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
  static void store(uint8_t* bytes, Vector v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), v);
  }
  static Vector splat(uint8_t byte) {
    return _mm_set1_epi8(static_cast<char>(byte));
  }
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  // Where `mask` is set, a; elsewhere b.
  static Vector select(Vector mask, Vector a, Vector b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  // A bit per byte: its top bit.
  static uint64_t mask(Vector v) {
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
  }
  // A bit per byte that is not 0.
  static uint64_t nonzero(Vector v) {
    return ~mask(equal(v, _mm_setzero_si128())) & 0xFFFFu;
  }
};

}  // namespace

#endif  // ENGINE_SIMD_VECTOR_SSE2_H_
