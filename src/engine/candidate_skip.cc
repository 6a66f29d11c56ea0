#include "engine/candidate_skip.h"

#include <algorithm>

#include "base/fold_ascii.h"
#include "engine/simd/candidate_skip_kernel.h"

namespace {

// Marks the folded byte `c` and its other letter case in `set`.
void markBoth(bool* set, uint8_t c) {
  set[c] = true;
  set[upperAscii(c)] = true;
}

// Lists the members of `set` into bytes, padding to a power of two by repeating
// the last one (a repeated compare changes nothing); returns the padded count,
// 0 when there are more than kMaxBytes members.
int listSet(const bool* set, uint8_t* bytes) {
  int n = 0;
  for (int b = 0; b < 256; ++b) {
    if (set[b]) {
      if (n == CandidateSkip::kMaxBytes) {
        return 0;
      }
      bytes[n++] = static_cast<uint8_t>(b);
    }
  }
  int width = 1;
  while (width < n) {
    width *= 2;
  }
  for (int k = n; k < width; ++k) {
    bytes[k] = bytes[n - 1];
  }
  return width;
}

bool findRunScalar(const CandidateSkip::Sets& sets, const uint8_t* text,
                   size_t from, size_t limit, size_t textEnd, size_t reach,
                   size_t* first, size_t* last) {
  RunTracker run{reach};
  return finishScalar(sets, text, from, limit, textEnd, run, first, last);
}

int widthIndex(int width) {
  int index = 0;
  while ((1 << index) < width) {
    ++index;
  }
  return index;
}

}  // namespace

void CandidateSkip::build(const std::string_view* searches, int32_t count) {
  sets_ = Sets{};
  bool any = false;
  bool single = false;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view s = searches[i];
    if (s.empty()) {
      continue;
    }
    any = true;
    markBoth(sets_.inFirst, foldAscii(static_cast<uint8_t>(s[0])));
    if (s.size() == 1) {
      single = true;
    } else {
      markBoth(sets_.inSecond, foldAscii(static_cast<uint8_t>(s[1])));
    }
  }
  if (!any) {
    mode_ = Mode::kNowhere;
    return;
  }
  const int firstWidth = listSet(sets_.inFirst, sets_.firstBytes);
  if (firstWidth == 0) {
    mode_ = Mode::kEverywhere;
    return;
  }
  mode_ = Mode::kFiltered;
  const int secondWidth =
      single ? 0 : listSet(sets_.inSecond, sets_.secondBytes);
  sets_.useSecond = secondWidth != 0;
  if (!sets_.useSecond) {
    std::fill(sets_.inSecond, sets_.inSecond + 256, true);
    std::fill(sets_.secondBytes, sets_.secondBytes + kMaxBytes, 0);
  }
  width_ = std::max(firstWidth, secondWidth);
  // Both sets are compared kWidth times: pad the narrower one with its last
  // byte too.
  for (int k = firstWidth; k < width_; ++k) {
    sets_.firstBytes[k] = sets_.firstBytes[firstWidth - 1];
  }
  for (int k = secondWidth; sets_.useSecond && k < width_; ++k) {
    sets_.secondBytes[k] = sets_.secondBytes[secondWidth - 1];
  }
  setVectors(cap_);
}

void CandidateSkip::setVectors(VectorSet cap) {
  cap_ = cap;
  vectors_ = pickVectors(cap, {VectorSet::kSse2, VectorSet::kAvx2});
  pickFinder();
}

void CandidateSkip::pickFinder() {
  finder_ = findRunScalar;
#if defined(__x86_64__)
  const int w = widthIndex(width_);
  if (vectors_ == VectorSet::kSse2) {
    finder_ = sse2Finder(w, sets_.useSecond);
  } else if (vectors_ == VectorSet::kAvx2) {
    finder_ = avx2Finder(w, sets_.useSecond);
  }
#endif
}

bool CandidateSkip::findRun(const uint8_t* text, size_t from, size_t limit,
                            size_t textEnd, size_t reach, size_t* first,
                            size_t* last) const {
  if (from >= limit) {
    return false;
  }
  return finder_(sets_, text, from, limit, textEnd, std::max(reach, kMinReach),
                 first, last);
}
