// The byte translator with 32-byte AVX2 vectors. This file alone is built with
// AVX2 enabled; the translator calls into it only when the processor has AVX2.

#include <immintrin.h>

#include "engine/byte_translator_kernel.h"

namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr size_t kBytes = 32;
  static Vector load(const uint8_t* bytes) {
    // The kernel steps through `in` from whatever address the caller passed, so this has to be the
    // unaligned load.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  }
  static void store(uint8_t* bytes, Vector v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), v);
  }
  static Vector splat(uint8_t byte) {
    return _mm256_set1_epi8(static_cast<char>(byte));
  }
  static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector select(Vector mask, Vector a, Vector b) {
    // The blend takes its second operand where a mask byte has its top bit set, so `b` goes first
    // to give `a` at the marked bytes.
    return _mm256_blendv_epi8(b, a, mask);
  }
  static uint64_t mask(Vector v) {
    // The intrinsic returns a signed int. Widened directly, a hit in byte 31 would fill the upper
    // 32 bits, and the popcount would give 33 for a single hit.
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
  }
};

uint64_t translateAvx2(const ByteTranslator& table, const uint8_t* in,
                       uint8_t* out, size_t count) {
  return translateVectors<Avx2>(table, in, out, count);
}

size_t tellAvx2(const ByteTranslator& table, const uint8_t* in, uint8_t* out,
                size_t count, int32_t* indexes, size_t room, size_t* told) {
  return tellVectors<Avx2>(table, in, out, count, indexes, room, told);
}

}  // namespace

ByteTranslator::Teller avx2ByteTeller() {
  return tellAvx2;
}

ByteTranslator::Translator avx2ByteTranslator() {
  return translateAvx2;
}
