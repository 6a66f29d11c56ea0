// The skip of the block engine: vector compares on the first two bytes of the
// search strings find the places where a match may start, so that the matcher
// only runs over the stretches around them. When the search strings begin with
// too many different bytes for that to pay, every place is a candidate.

#ifndef ENGINE_CANDIDATE_SKIP_H_
#define ENGINE_CANDIDATE_SKIP_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/simd/vector_set.h"

class CandidateSkip {
 public:
  enum class Mode {
    kNowhere,     // no non-empty search string: nothing can match
    kEverywhere,  // too many first bytes: every place is a candidate
    kFiltered,    // candidates come from findRun
  };

  // The most byte values compared at one offset; with more first bytes than
  // this the skip gives up (kEverywhere), with more second bytes it looks at
  // the first byte only.
  static constexpr int kMaxBytes = 8;
  // findRun treats a smaller reach as this one: within one vector every
  // candidate is then close enough to the one before.
  static constexpr size_t kMinReach = 32;

  // Sets the skip up for `count` search strings in any order; allocates
  // nothing. Picks the widest kernel the processor runs, up to the cap.
  void build(const std::string_view* searches, int32_t count);

  Mode mode() const { return mode_; }
  // The kernels' instruction set: the widest of SSE2 and AVX2 up to the cap
  // (for tests and benchmarks; AVX2 unless set) that the processor runs.
  VectorSet vectors() const { return vectors_; }
  void setVectors(VectorSet cap);

  // Finds the first candidate in [from, limit) and the run of candidates that
  // follows it, each within `reach` bytes of the one before. Returns false when
  // there is no candidate; else sets *first and *last to the run's first and
  // last candidate. Reads only text[from, textEnd), where limit <= textEnd.
  // Only for kFiltered.
  bool findRun(const uint8_t* text, size_t from, size_t limit, size_t textEnd,
               size_t reach, size_t* first, size_t* last) const;

  // The byte values of the two sets, each padded to a power of two by repeating
  // its last value; for the kernels.
  struct Sets {
    bool inFirst[256];
    bool inSecond[256];
    uint8_t firstBytes[kMaxBytes];
    uint8_t secondBytes[kMaxBytes];
    bool useSecond;
  };
  using RunFinder = bool (*)(const Sets& sets, const uint8_t* text, size_t from,
                             size_t limit, size_t textEnd, size_t reach,
                             size_t* first, size_t* last);

 private:
  void pickFinder();

  Sets sets_ = {};
  int width_ = 1;  // compares per offset: 1, 2, 4 or 8
  Mode mode_ = Mode::kNowhere;
  VectorSet cap_ = VectorSet::kAvx2;
  VectorSet vectors_ = VectorSet::kScalar;
  RunFinder finder_ = nullptr;
};

#endif  // ENGINE_CANDIDATE_SKIP_H_
