// The byte translator with 16-byte SSE2 vectors, which every x86-64 processor
// has.

#include <emmintrin.h>

#include "engine/byte_translator_kernel.h"

namespace {

struct Sse2 {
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
  static Vector select(Vector mask, Vector a, Vector b) {
    // SSE2 has no byte blend, so the two halves are masked and joined. This works bit by bit: each
    // mask byte must be 0xFF or 0, as `equal` gives, or bits of `a` and `b` would mix.
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
  }
  static uint64_t mask(Vector v) {
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
  }
};

uint64_t translateSse2(const ByteTranslator& table, const uint8_t* in,
                       uint8_t* out, size_t count) {
  return translateVectors<Sse2>(table, in, out, count);
}

size_t tellSse2(const ByteTranslator& table, const uint8_t* in, uint8_t* out,
                size_t count, int32_t* indexes, size_t room, size_t* told) {
  // Stops before a vector whose hits do not fit: with room 10, 7 indexes told and 4 hits, 11 > 10,
  // so that vector is not stored and its offset is returned with *told at 7.
  return tellVectors<Sse2>(table, in, out, count, indexes, room, told);
}

}  // namespace

ByteTranslator::Teller sse2ByteTeller() {
  return tellSse2;
}

ByteTranslator::Translator sse2ByteTranslator() {
  return translateSse2;
}
