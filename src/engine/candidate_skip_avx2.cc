// The skip's kernels with 32-byte AVX2 vectors. This file alone is built with
// AVX2 enabled; the skip calls into it only when the processor has AVX2.

#include <immintrin.h>

#include "engine/candidate_skip_kernel.h"

namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr size_t kBytes = 32;
  static Vector splat(uint8_t byte) {
    return _mm256_set1_epi8(static_cast<char>(byte));
  }
  static Vector load(const uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  }
  static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  static uint32_t mask(Vector v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
  }
};

}  // namespace

CandidateSkip::RunFinder avx2Finder(int widthIndex, bool second) {
  return finderOf<Avx2>(widthIndex, second);
}
