// The SSSE3 operations of the engine's vector kernels: those of SSE2 and the
// byte shuffle, for the kernels' files built for SSSE3. Internal linkage, as
// in vector_sse2.h.

#ifndef ENGINE_SIMD_VECTOR_SSSE3_H_
#define ENGINE_SIMD_VECTOR_SSSE3_H_

#include <tmmintrin.h>

#include "engine/simd/vector_sse2.h"

namespace {

struct Ssse3Vectors : Sse2Vectors {
  // A 16-entry table.
  static Vector loadTable(const uint8_t* table) { return load(table); }
  // Each byte replaced by the table's entry at its low nibble.
  static Vector shuffle(Vector table, Vector index) {
    return _mm_shuffle_epi8(table, index);
  }
  // Each byte shifted right by 4 (bits from the byte beside it come in).
  static Vector nibbleHigh(Vector v) { return _mm_srli_epi16(v, 4); }
};

}  // namespace

#endif  // ENGINE_SIMD_VECTOR_SSSE3_H_
