// The block engine's path for small tables: the search strings of a table of a
// few dozen at most are found by a vector filter over their first bytes, and
// each place the filter lets through is checked against the strings directly,
// with no automaton. Where matches are not dense this is several times faster
// than running the automaton over every byte.

#ifndef ENGINE_LITERAL_SCANNER_H_
#define ENGINE_LITERAL_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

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

  enum class Kernel { kScalar, kSsse3, kAvx2 };

  // What the checks of a scan cost: the places the filter let through and the
  // string bytes compared there. A caller that finds these too many for the
  // bytes scanned takes the automaton instead, which keeps the time linear.
  struct Work {
    uint64_t checks = 0;
    uint64_t compared = 0;
  };

  // Builds from `count` search strings in table order; false, leaving the
  // scanner unusable, when the table has more than kMaxStrings non-empty
  // strings, a string longer than kMaxLength, or none at all. Picks the
  // fastest kernel the processor runs.
  bool build(const std::string_view* searches, int32_t count);
  bool usable() const { return stringCount_ > 0; }

  Kernel kernel() const { return kernel_; }
  // Picks the kernel for tests and benchmarks; one the processor lacks falls
  // back to the next one it has.
  void setKernel(Kernel kernel);

  // The first position p in [from, limit) at which a search string starts and
  // lies wholly inside text[p, textEnd): the longest there, and of case-equal
  // ones the lowest table index, which goes to *winner. Returns limit when
  // there is none. The text must be readable to textEnd + kReadPast.
  size_t next(const uint8_t* text, size_t from, size_t limit, size_t textEnd,
              int32_t* winner, Work* work) const;

  // The filter's tables, for the kernels: for each fingerprint byte k, the
  // buckets whose strings allow a byte with each low and each high nibble
  // there, and the same per whole byte for the scalar kernel.
  struct Masks {
    alignas(32) uint8_t low[kMaxFingerprint][32];
    alignas(32) uint8_t high[kMaxFingerprint][32];
    uint8_t byBytes[kMaxFingerprint][256];
    int length;
  };
  // Finds the first group of up to 64 positions from `from` (before limit)
  // with a candidate; returns its first position and sets *bits (bit i for
  // position + i), or returns limit.
  using Finder = size_t (*)(const Masks& masks, const uint8_t* text,
                            size_t from, size_t limit, uint64_t* bits);

 private:
  // The strings, longest first.
  struct String {
    uint32_t offset;  // of its folded bytes in folded_
    uint32_t length;
    int32_t winner;
    uint8_t bucket;  // bit
  };

  void pickFinder();
  // The table index of the string that starts at `position`, or -1.
  int32_t check(const uint8_t* text, size_t position, size_t textEnd,
                Work* work) const;

  Masks masks_ = {};
  String strings_[kMaxStrings] = {};
  int stringCount_ = 0;
  uint8_t folded_[kMaxStrings * kMaxLength + 8] = {};
  Kernel kernel_ = Kernel::kScalar;
  Finder finder_ = nullptr;
};

#endif  // ENGINE_LITERAL_SCANNER_H_
