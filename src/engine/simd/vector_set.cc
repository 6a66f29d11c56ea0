#include "engine/simd/vector_set.h"

#include "base/cpu_features.h"

bool supported(VectorSet set) {
#if defined(__x86_64__)
  switch (set) {
    case VectorSet::kScalar:
    case VectorSet::kSse2:  // part of x86-64
      return true;
    case VectorSet::kSsse3:
      return cpuFeatures().ssse3;
    case VectorSet::kAvx2:
      return cpuFeatures().avx2;
  }
  return false;
#else
  return set == VectorSet::kScalar;
#endif
}

VectorSet pickVectors(VectorSet cap, std::initializer_list<VectorSet> offered) {
  VectorSet best = VectorSet::kScalar;
  for (VectorSet set : offered) {
    if (set <= cap && set > best && supported(set)) {
      best = set;
    }
  }
  return best;
}

const char* vectorSetName(VectorSet set) {
  switch (set) {
    case VectorSet::kScalar:
      return "scalar";
    case VectorSet::kSse2:
      return "sse2";
    case VectorSet::kSsse3:
      return "ssse3";
    case VectorSet::kAvx2:
      return "avx2";
  }
  return "?";
}
