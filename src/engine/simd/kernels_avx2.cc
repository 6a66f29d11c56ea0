// The engine's kernels with 32-byte AVX2 vectors: the skip's run finders, the
// literal scanner's filter, the byte translator and the prefix sieve's filter.
// This file alone is built with AVX2 enabled; each caller picks these only
// when the processor has AVX2.

#include "engine/simd/byte_translator_kernel.h"
#include "engine/simd/candidate_skip_kernel.h"
#include "engine/simd/literal_scanner_kernel.h"
#include "engine/simd/prefix_sieve_kernel.h"
#include "engine/simd/vector_avx2.h"

CandidateSkip::RunFinder avx2Finder(int widthIndex, bool second) {
  return finderOf<Avx2Vectors>(widthIndex, second);
}

LiteralScanner::Marker avx2LiteralMarker(int length) {
  return markerFor<Avx2Vectors>(length);
}

ByteTranslator::Translator avx2ByteTranslator() {
  return translateVectors<Avx2Vectors>;
}

ByteTranslator::Teller avx2ByteTeller() {
  return tellVectors<Avx2Vectors>;
}

SieveMarker avx2SieveMarker() {
  return markVectors<Avx2Vectors>;
}
