// The literal scanner's filter with 32-byte AVX2 vectors. This file alone is
// built with AVX2 enabled; the scanner calls into it only when the processor
// has AVX2.

#include <immintrin.h>

#include "engine/literal_scanner_kernel.h"

namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr size_t kBytes = 32;
  static Vector load(const uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  }
  static Vector loadTable(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }
  static Vector splat(uint8_t byte) {
    return _mm256_set1_epi8(static_cast<char>(byte));
  }
  static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  static Vector nibbleHigh(Vector v) { return _mm256_srli_epi16(v, 4); }
  static Vector shuffle(Vector table, Vector index) {
    return _mm256_shuffle_epi8(table, index);
  }
  static uint64_t nonzero(Vector v) {
    const uint32_t zero = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    return static_cast<uint32_t>(~zero);
  }
};

}  // namespace

LiteralScanner::Marker avx2LiteralMarker(int length) {
  return markerFor<Avx2>(length);
}
