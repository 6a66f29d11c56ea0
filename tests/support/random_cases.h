// Seeded random cases for the tests that compare the engine and its parts with
// the reference: numbers, strings over a small alphabet, pair tables and
// sources. The same seed gives the same cases on every run, so a failing round
// can be run again; each caller keeps its own alphabets and lengths.

#ifndef SUPPORT_RANDOM_CASES_H_
#define SUPPORT_RANDOM_CASES_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/reference_run.h"

// What the pairs of a random table look like: the bytes each string is drawn
// from and the least and most bytes it holds.
struct PairShape {
  std::string_view searchBytes;  // never NUL, as no bracket's text holds one
  size_t searchShortest = 0;
  size_t searchLongest = 0;
  std::string_view replaceBytes;
  size_t replaceShortest = 0;
  size_t replaceLongest = 0;
};

inline constexpr std::string_view kLowercase = "abcdefghijklmnopqrstuvwxyz";

// The bytes from `first` to `last` (0 to 255), in order: byteRange(1, 255) is
// every byte but NUL.
std::string byteRange(int first, int last);

class RandomCases {
 public:
  explicit RandomCases(uint32_t seed) : generator_(seed) {}

  // A number from 0 to n - 1, each as likely; n is at least 1.
  size_t pick(size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(generator_);
  }

  // One of `items` (an array or a vector), each as likely.
  template <typename Items>
  const auto& oneOf(const Items& items) {
    return items[pick(std::size(items))];
  }

  // One byte of `alphabet`, which is not empty; an alphabet of one byte takes
  // no draw.
  char byte(std::string_view alphabet);

  // `length` bytes of `alphabet`.
  std::string string(std::string_view alphabet, size_t length);
  // From `shortest` to `longest` bytes of `alphabet`, both ends included: the
  // length is drawn first (no draw when the two are equal), then the bytes.
  std::string string(std::string_view alphabet, size_t shortest,
                     size_t longest);
  // `count` strings as string(alphabet, shortest, longest) draws them.
  std::vector<std::string> strings(size_t count, std::string_view alphabet,
                                   size_t shortest, size_t longest);

  // `length` bytes, each one of `rare` with a chance of one in `oneIn` and
  // else one of `common`: sources where matches or NULs are few.
  std::string sprinkled(size_t length, std::string_view rare, size_t oneIn,
                        std::string_view common);

  // A table of `count` pairs in file order, each its search string and then
  // its replacement as string() draws them. Ends the process when the shape's
  // search bytes hold a NUL.
  std::vector<FilePair> pairs(size_t count, const PairShape& shape);

 private:
  std::mt19937 generator_;
};

#endif  // SUPPORT_RANDOM_CASES_H_
