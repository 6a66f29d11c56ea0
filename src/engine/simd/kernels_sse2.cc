// The engine's kernels with 16-byte SSE2 vectors, which every x86-64
// processor has: the skip's run finders and the byte translator.

#include "engine/simd/byte_translator_kernel.h"
#include "engine/simd/candidate_skip_kernel.h"
#include "engine/simd/vector_sse2.h"

CandidateSkip::RunFinder sse2Finder(int widthIndex, bool second) {
  return finderOf<Sse2Vectors>(widthIndex, second);
}

ByteTranslator::Translator sse2ByteTranslator() {
  return translateVectors<Sse2Vectors>;
}

ByteTranslator::Teller sse2ByteTeller() {
  return tellVectors<Sse2Vectors>;
}
