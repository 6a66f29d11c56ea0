// The kernels of the skip: one run finder, written once over a vector type,
// and compiled once per instruction set in a file of its own
// (kernels_sse2.cc, kernels_avx2.cc), so that each set's code
// is built with that set's instructions enabled and no other code is.
// Everything here has internal linkage: each file gets its own copy, and no
// copy built for one set can stand in for another.

#ifndef ENGINE_SIMD_CANDIDATE_SKIP_KERNEL_H_
#define ENGINE_SIMD_CANDIDATE_SKIP_KERNEL_H_

#include <cstddef>
#include <cstdint>

#include "engine/candidate_skip.h"

// The finder of each instruction set for 2^widthIndex compares per offset (1
// to 8) and with or without the second byte.
CandidateSkip::RunFinder sse2Finder(int widthIndex, bool second);
CandidateSkip::RunFinder avx2Finder(int widthIndex, bool second);

namespace {

inline bool candidateAt(const CandidateSkip::Sets& sets, const uint8_t* text,
                        size_t position, size_t textEnd) {
  if (!sets.inFirst[text[position]]) {
    return false;
  }
  return !sets.useSecond ||
         (position + 1 < textEnd && sets.inSecond[text[position + 1]]);
}

// Tracks the run being found: the first candidate, and the last one that is
// within reach of the one before it. Offer candidates in ascending order; true
// means the run is over.
struct RunTracker {
  size_t reach;
  bool found = false;
  size_t first = 0;
  size_t last = 0;

  bool closedBy(size_t candidate) const {
    return found && candidate > last + reach;
  }
  void extend(size_t firstInGroup, size_t lastInGroup) {
    if (!found) {
      found = true;
      first = firstInGroup;
    }
    last = lastInGroup;
  }
};

// Byte by byte from `i`, for the scalar kernel and the ends that a vector
// cannot cover.
inline bool finishScalar(const CandidateSkip::Sets& sets, const uint8_t* text,
                         size_t i, size_t limit, size_t textEnd,
                         RunTracker& run, size_t* first, size_t* last) {
  for (; i < limit; ++i) {
    if (run.closedBy(i)) {
      break;
    }
    if (candidateAt(sets, text, i, textEnd)) {
      run.extend(i, i);
    }
  }
  *first = run.first;
  *last = run.last;
  return run.found;
}

// Feeds one vector's candidate bits (bit k for position i + k) to the run; true
// when the run is over. Within one vector all candidates lie within reach of
// each other, so only the lowest and the highest bit matter.
inline bool takeBits(uint32_t bits, size_t i, RunTracker& run) {
  if (bits == 0) {
    return run.found && i > run.last + run.reach;
  }
  const size_t low = i + static_cast<size_t>(__builtin_ctz(bits));
  if (run.closedBy(low)) {
    return true;
  }
  run.extend(low, i + 31 - static_cast<size_t>(__builtin_clz(bits)));
  return false;
}

// The run finder over vectors of V::kBytes bytes: V gives splat, load, equal,
// either (or), both (and) and mask (one bit per byte).
template <typename V, int kWidth, bool kSecond>
bool findRunVector(const CandidateSkip::Sets& sets, const uint8_t* text,
                   size_t from, size_t limit, size_t textEnd, size_t reach,
                   size_t* first, size_t* last) {
  typename V::Vector firstBytes[kWidth];
  typename V::Vector secondBytes[kWidth];
  for (int k = 0; k < kWidth; ++k) {
    firstBytes[k] = V::splat(sets.firstBytes[k]);
    secondBytes[k] = V::splat(sets.secondBytes[k]);
  }
  RunTracker run{reach};
  size_t i = from;
  // The second-byte load reaches one byte beyond the vector.
  while (i < limit && i + V::kBytes + 1 <= textEnd) {
    const typename V::Vector v = V::load(text + i);
    typename V::Vector hit = V::equal(v, firstBytes[0]);
    for (int k = 1; k < kWidth; ++k) {
      hit = V::either(hit, V::equal(v, firstBytes[k]));
    }
    if (kSecond) {
      const typename V::Vector w = V::load(text + i + 1);
      typename V::Vector next = V::equal(w, secondBytes[0]);
      for (int k = 1; k < kWidth; ++k) {
        next = V::either(next, V::equal(w, secondBytes[k]));
      }
      hit = V::both(hit, next);
    }
    uint32_t bits = static_cast<uint32_t>(V::mask(hit));
    if (limit - i < V::kBytes) {
      bits &= (1u << (limit - i)) - 1;
    }
    if (takeBits(bits, i, run)) {
      *first = run.first;
      *last = run.last;
      return true;
    }
    i += V::kBytes;
  }
  return finishScalar(sets, text, i, limit, textEnd, run, first, last);
}

// The finders of one instruction set, by compare count and second byte.
template <typename V>
CandidateSkip::RunFinder finderOf(int widthIndex, bool second) {
  static constexpr CandidateSkip::RunFinder kFinders[4][2] = {
      {findRunVector<V, 1, false>, findRunVector<V, 1, true>},
      {findRunVector<V, 2, false>, findRunVector<V, 2, true>},
      {findRunVector<V, 4, false>, findRunVector<V, 4, true>},
      {findRunVector<V, 8, false>, findRunVector<V, 8, true>},
  };
  return kFinders[widthIndex][second ? 1 : 0];
}

}  // namespace

#endif  // ENGINE_SIMD_CANDIDATE_SKIP_KERNEL_H_
