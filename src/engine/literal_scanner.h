// The block engine's path for small tables: the search strings of a table of a
// few dozen at most are found by a vector filter over their first bytes, and
// each place the filter lets through is checked against the strings directly,
// with no automaton. Where matches are not dense this is several times faster
// than running the automaton over every byte.

#ifndef ENGINE_LITERAL_SCANNER_H_
#define ENGINE_LITERAL_SCANNER_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/fold_ascii.h"
#include "engine/load_little.h"
#include "engine/simd/vector_set.h"

class LiteralScanner {
 public:
  // The largest table the scanner takes, and the strings' longest length.
  static constexpr int kMaxStrings = 32;
  static constexpr size_t kMaxLength = 255;
  // The filter looks at up to this many first bytes of each string, in
  // eight buckets of strings.
  static constexpr int kMaxFingerprint = 3;
  static constexpr int kBuckets = 8;
  // Bytes past a text's end that the filter's vectors may read.
  static constexpr size_t kReadPast = 96;

  // Builds from `count` search strings in table order; false, leaving the
  // scanner unusable, when the table has more than kMaxStrings non-empty
  // strings, a string longer than kMaxLength, or none at all. Picks the
  // widest kernel the processor runs, up to the cap.
  bool build(const std::string_view* searches, int32_t count);
  bool usable() const { return stringCount_ > 0; }

  // The kernels' instruction set: the widest of SSSE3 and AVX2 up to the cap
  // (for tests and benchmarks; AVX2 unless set) that the processor runs.
  VectorSet vectors() const { return vectors_; }
  void setVectors(VectorSet cap);

  // Marks the candidates among the `count` positions from `from`, the places
  // where a search string may start: bit i of words[j] for position
  // from + 64 * j + i, no bit past count. The text must be readable to
  // from + count + kReadPast.
  void mark(const uint8_t* text, size_t from, size_t count,
            uint64_t* words) const {
    marker_(masks_, text, from, count, words);
  }

  // The table index of the string that starts at the candidate `position`
  // and lies wholly inside text[position, textEnd): the longest there, and of
  // case-equal ones the lowest table index; -1 for none. Adds the string bytes
  // it compares to *compared: a caller that finds the checks too costly for
  // the bytes they cover takes the automaton instead, which keeps the time
  // linear.
  int32_t check(const uint8_t* text, size_t position, size_t textEnd,
                uint64_t* compared) const;

  // The filter's tables, for the kernels: for each fingerprint byte k, the
  // buckets whose strings allow a byte with each low and each high nibble
  // there, and the same per whole byte for the scalar kernel.
  struct Masks {
    alignas(32) uint8_t low[kMaxFingerprint][32];
    alignas(32) uint8_t high[kMaxFingerprint][32];
    uint8_t byBytes[kMaxFingerprint][256];
    int length;
  };
  // Marks the candidates among the `count` positions from `from`: bit i of
  // words[j] for position from + 64 * j + i, no bit past count.
  using Marker = void (*)(const Masks& masks, const uint8_t* text, size_t from,
                          size_t count, uint64_t* words);

 private:
  // The strings, longest first.
  struct String {
    uint32_t offset;  // of its folded bytes in folded_
    uint32_t length;
    int32_t winner;
    uint8_t bucket;  // bit
    // The first eight folded bytes (fewer, zero-padded, for a shorter string)
    // and the mask of those that belong to it: most strings are checked with
    // one compare.
    uint64_t head;
    uint64_t headMask;
  };

  void pickMarker();

  Masks masks_ = {};
  String strings_[kMaxStrings] = {};
  int stringCount_ = 0;
  // A table of one string no longer than the fingerprint: the filter, exact
  // for one string, has checked it all.
  bool filterDecides_ = false;
  uint8_t folded_[kMaxStrings * kMaxLength + 8] = {};
  VectorSet cap_ = VectorSet::kAvx2;
  VectorSet vectors_ = VectorSet::kScalar;
  Marker marker_ = nullptr;
};

// The check runs once per candidate: inline, so that the walk keeps its
// values in registers.

inline int32_t LiteralScanner::check(const uint8_t* text, size_t position,
                                     size_t textEnd, uint64_t* compared) const {
  const size_t room = textEnd - position;
  if (room < static_cast<size_t>(masks_.length)) {
    return -1;
  }
  if (filterDecides_) {
    return strings_[0].winner;
  }
  // With one string the filter has said all the buckets can say.
  uint8_t buckets = 0xff;
  if (stringCount_ > 1) {
    buckets = masks_.byBytes[0][text[position]];
    for (int k = 1; k < masks_.length; ++k) {
      buckets &= masks_.byBytes[k][text[position + static_cast<size_t>(k)]];
    }
  }
  // The first string that matches is the longest one there, and of
  // case-equal ones the first in the table.
  const uint64_t head = foldAscii8(loadLittle64(text + position));
  for (int k = 0; k < stringCount_; ++k) {
    const String& string = strings_[k];
    if ((string.bucket & buckets) == 0 || string.length > room) {
      continue;
    }
    *compared += 8;
    if (((head ^ string.head) & string.headMask) != 0) {
      continue;
    }
    // The rest, eight bytes at a time.
    const uint8_t* want = folded_ + string.offset + 8;
    const uint8_t* got = text + position + 8;
    size_t left = string.length > 8 ? string.length - 8 : 0;
    bool same = true;
    while (same && left > 0) {
      const size_t n = std::min<size_t>(left, 8);
      const uint64_t mask =
          n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
      same = ((foldAscii8(loadLittle64(got)) ^ loadLittle64(want)) & mask) == 0;
      *compared += n;
      got += n;
      want += n;
      left -= n;
    }
    if (same) {
      return string.winner;
    }
  }
  return -1;
}

#endif  // ENGINE_LITERAL_SCANNER_H_
