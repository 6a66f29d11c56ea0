// The literal scanner's filter with 16-byte SSSE3 vectors. This file alone is
// built with SSSE3 enabled; the scanner calls into it only when the processor
// has SSSE3.

#include <tmmintrin.h>

#include "engine/literal_scanner_kernel.h"

namespace {

struct Ssse3 {
  using Vector = __m128i;
  static constexpr size_t kBytes = 16;
  static Vector load(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
  static Vector loadTable(const uint8_t* table) { return load(table); }
  static Vector splat(uint8_t byte) {
    return _mm_set1_epi8(static_cast<char>(byte));
  }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static Vector nibbleHigh(Vector v) { return _mm_srli_epi16(v, 4); }
  static Vector shuffle(Vector table, Vector index) {
    return _mm_shuffle_epi8(table, index);
  }
  static uint64_t nonzero(Vector v) {
    const uint32_t zero = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return ~zero & 0xFFFFu;
  }
};

}  // namespace

LiteralScanner::Marker ssse3LiteralMarker(int length) {
  return markerFor<Ssse3>(length);
}
