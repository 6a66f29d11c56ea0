#include "engine/candidate_skip.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

uint8_t foldAscii(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 0x20) : c;
}

// Marks the folded byte `c` and its other letter case in `set`.
void markBoth(bool* set, uint8_t c) {
  set[c] = true;
  if (c >= 'a' && c <= 'z') {
    set[c - 0x20] = true;
  }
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

bool candidateAt(const CandidateSkip::Sets& sets, const uint8_t* text,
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
bool finishScalar(const CandidateSkip::Sets& sets, const uint8_t* text,
                  size_t i, size_t limit, size_t textEnd, RunTracker& run,
                  size_t* first, size_t* last) {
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

bool findRunScalar(const CandidateSkip::Sets& sets, const uint8_t* text,
                   size_t from, size_t limit, size_t textEnd, size_t reach,
                   size_t* first, size_t* last) {
  RunTracker run{reach};
  return finishScalar(sets, text, from, limit, textEnd, run, first, last);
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

#if defined(__x86_64__)

template <int kWidth, bool kSecond>
bool findRunSse2(const CandidateSkip::Sets& sets, const uint8_t* text,
                 size_t from, size_t limit, size_t textEnd, size_t reach,
                 size_t* first, size_t* last) {
  constexpr size_t kVector = 16;
  __m128i firstBytes[kWidth];
  __m128i secondBytes[kWidth];
  for (int k = 0; k < kWidth; ++k) {
    firstBytes[k] = _mm_set1_epi8(static_cast<char>(sets.firstBytes[k]));
    secondBytes[k] = _mm_set1_epi8(static_cast<char>(sets.secondBytes[k]));
  }
  RunTracker run{reach};
  size_t i = from;
  // The second-byte load reaches one byte beyond the vector.
  while (i < limit && i + kVector + 1 <= textEnd) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i hit = _mm_cmpeq_epi8(v, firstBytes[0]);
    for (int k = 1; k < kWidth; ++k) {
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, firstBytes[k]));
    }
    if (kSecond) {
      const __m128i w =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
      __m128i next = _mm_cmpeq_epi8(w, secondBytes[0]);
      for (int k = 1; k < kWidth; ++k) {
        next = _mm_or_si128(next, _mm_cmpeq_epi8(w, secondBytes[k]));
      }
      hit = _mm_and_si128(hit, next);
    }
    uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(hit));
    if (limit - i < kVector) {
      bits &= (1u << (limit - i)) - 1;
    }
    if (takeBits(bits, i, run)) {
      *first = run.first;
      *last = run.last;
      return true;
    }
    i += kVector;
  }
  return finishScalar(sets, text, i, limit, textEnd, run, first, last);
}

template <int kWidth, bool kSecond>
__attribute__((target("avx2"))) bool findRunAvx2(
    const CandidateSkip::Sets& sets, const uint8_t* text, size_t from,
    size_t limit, size_t textEnd, size_t reach, size_t* first, size_t* last) {
  constexpr size_t kVector = 32;
  __m256i firstBytes[kWidth];
  __m256i secondBytes[kWidth];
  for (int k = 0; k < kWidth; ++k) {
    firstBytes[k] = _mm256_set1_epi8(static_cast<char>(sets.firstBytes[k]));
    secondBytes[k] = _mm256_set1_epi8(static_cast<char>(sets.secondBytes[k]));
  }
  RunTracker run{reach};
  size_t i = from;
  while (i < limit && i + kVector + 1 <= textEnd) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    __m256i hit = _mm256_cmpeq_epi8(v, firstBytes[0]);
    for (int k = 1; k < kWidth; ++k) {
      hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, firstBytes[k]));
    }
    if (kSecond) {
      const __m256i w =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 1));
      __m256i next = _mm256_cmpeq_epi8(w, secondBytes[0]);
      for (int k = 1; k < kWidth; ++k) {
        next = _mm256_or_si256(next, _mm256_cmpeq_epi8(w, secondBytes[k]));
      }
      hit = _mm256_and_si256(hit, next);
    }
    uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    if (limit - i < kVector) {
      bits &= (1u << (limit - i)) - 1;
    }
    if (takeBits(bits, i, run)) {
      *first = run.first;
      *last = run.last;
      return true;
    }
    i += kVector;
  }
  return finishScalar(sets, text, i, limit, textEnd, run, first, last);
}

// Kernels by compare count (1, 2, 4, 8) and by whether the second byte takes
// part.
constexpr CandidateSkip::RunFinder kSse2Finders[4][2] = {
    {findRunSse2<1, false>, findRunSse2<1, true>},
    {findRunSse2<2, false>, findRunSse2<2, true>},
    {findRunSse2<4, false>, findRunSse2<4, true>},
    {findRunSse2<8, false>, findRunSse2<8, true>},
};
constexpr CandidateSkip::RunFinder kAvx2Finders[4][2] = {
    {findRunAvx2<1, false>, findRunAvx2<1, true>},
    {findRunAvx2<2, false>, findRunAvx2<2, true>},
    {findRunAvx2<4, false>, findRunAvx2<4, true>},
    {findRunAvx2<8, false>, findRunAvx2<8, true>},
};

bool hasAvx2() {
  return __builtin_cpu_supports("avx2");
}

#endif  // __x86_64__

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
  kernel_ = Kernel::kScalar;
#if defined(__x86_64__)
  kernel_ = hasAvx2() ? Kernel::kAvx2 : Kernel::kSse2;
#endif
  pickFinder();
}

void CandidateSkip::setKernel(Kernel kernel) {
#if defined(__x86_64__)
  if (kernel == Kernel::kAvx2 && !hasAvx2()) {
    kernel = Kernel::kSse2;
  }
#else
  kernel = Kernel::kScalar;
#endif
  kernel_ = kernel;
  pickFinder();
}

void CandidateSkip::pickFinder() {
  finder_ = findRunScalar;
#if defined(__x86_64__)
  const int w = widthIndex(width_);
  const int second = sets_.useSecond ? 1 : 0;
  if (kernel_ == Kernel::kSse2) {
    finder_ = kSse2Finders[w][second];
  } else if (kernel_ == Kernel::kAvx2) {
    finder_ = kAvx2Finders[w][second];
  }
#endif
}

bool CandidateSkip::isCandidate(const uint8_t* text, size_t position,
                                size_t textEnd) const {
  switch (mode_) {
    case Mode::kNowhere:
      return false;
    case Mode::kEverywhere:
      return true;
    case Mode::kFiltered:
      break;
  }
  return candidateAt(sets_, text, position, textEnd);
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
