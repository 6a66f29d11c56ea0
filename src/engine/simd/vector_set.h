// The instruction sets the engine's vector kernels are written for, and which
// of them this processor runs. Each part with kernels (the byte translator, the
// literal scanner, the candidate skip, the prefix sieve) takes the widest of
// its own up to a cap: the widest there is, unless tests and benchmarks lower
// it to try each kernel.

#ifndef ENGINE_SIMD_VECTOR_SET_H_
#define ENGINE_SIMD_VECTOR_SET_H_

#include <initializer_list>

enum class VectorSet { kScalar, kSse2, kSsse3, kAvx2 };

// Every set, narrowest first.
inline constexpr VectorSet kVectorSets[] = {
    VectorSet::kScalar, VectorSet::kSse2, VectorSet::kSsse3, VectorSet::kAvx2};

// True when this build has the kernels of `set` and the processor runs them;
// kScalar always.
bool supported(VectorSet set);

// The widest of `offered` that is at most `cap` and supported; kScalar when
// there is none.
VectorSet pickVectors(VectorSet cap, std::initializer_list<VectorSet> offered);

// "scalar", "sse2", "ssse3" or "avx2".
const char* vectorSetName(VectorSet set);

#endif  // ENGINE_SIMD_VECTOR_SET_H_
