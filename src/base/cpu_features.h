// What the processor runs, asked of it once with the few CPUID leaves that
// tell: SSE 4.2 and SSSE3 (leaf 1), AVX2 (leaf 7, with the system saving the
// vector registers, XGETBV). The compiler's own check asks every leaf at
// start-up, and on a virtual machine each CPUID is a trip to the hypervisor.

#ifndef BASE_CPU_FEATURES_H_
#define BASE_CPU_FEATURES_H_

#if defined(__x86_64__)
#include <cpuid.h>
#endif

struct CpuFeatures {
  bool ssse3 = false;
  bool sse42 = false;
  bool avx2 = false;
};

inline CpuFeatures readCpuFeatures() {
  CpuFeatures features;
#if defined(__x86_64__)
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return features;
  }
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  features.sse42 = (ecx & bit_SSE4_2) != 0;
  const bool osSavesYmm =
      (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0 && [] {
        unsigned low = 0;
        unsigned high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (low & 0x6) == 0x6;  // XMM and YMM state
      }();
  if (osSavesYmm && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    features.avx2 = (ebx & bit_AVX2) != 0;
  }
#endif
  return features;
}

// The features of this processor, read on the first call.
inline const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = readCpuFeatures();
  return features;
}

#endif  // BASE_CPU_FEATURES_H_
