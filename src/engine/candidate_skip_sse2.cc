// The skip's kernels with 16-byte SSE2 vectors, which every x86-64 processor
// has.

#include <emmintrin.h>

#include "engine/candidate_skip_kernel.h"

namespace {

struct Sse2 {
  using Vector = __m128i;
  static constexpr size_t kBytes = 16;
  static Vector splat(uint8_t byte) {
    return _mm_set1_epi8(static_cast<char>(byte));
  }
  static Vector load(const uint8_t* bytes) {
    // The second-byte load starts one byte after the first, so the two can never both be aligned.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static uint32_t mask(Vector v) {
    // Only bits 0 to 15 can be set, so the highest candidate is at most i + 15.
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
  }
};

}  // namespace

CandidateSkip::RunFinder sse2Finder(int widthIndex, bool second) {
  // widthIndex picks a row of a four-row table directly, so it must be 0 to 3.
  return finderOf<Sse2>(widthIndex, second);
}
