// Helpers shared by the fuzz targets: a failed check that libFuzzer keeps as a
// crash, and the pair file read plainly by its rules (the pairs in file order,
// which the table no longer shows). The literal path and the read streams over
// bytes come from tests/support.

#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pairs/pair_parser.h"
#include "support/reference_run.h"

// Prints "fuzz check failed: " and the formatted detail to stderr and aborts
// when the condition does not hold.
void check(bool holds, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// What the pair file rules give for the bytes: the result, the pairs in file
// order and the counters. A byte that would make a bracket hold more than
// kMaxBracketText bytes stops the reading with kStringTooLong; the pairs and
// counts before it stand.
struct PlainParse {
  ParseResult result = ParseResult::kComplete;
  std::vector<FilePair> pairs;
  PairCounts counts;
};
PlainParse plainReadPairFile(const uint8_t* data, size_t size);

// The offset of the first byte where a and b differ; the shorter length when
// one is a prefix of the other.
size_t firstDifference(std::string_view a, std::string_view b);

#endif  // FUZZ_FUZZ_SUPPORT_H_
