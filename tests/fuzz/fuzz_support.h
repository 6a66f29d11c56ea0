// Helpers shared by the fuzz targets: a failed check that libFuzzer keeps as a
// crash, a read stream over the input bytes, the pair file read plainly by its
// rules (the pairs in file order, which the table no longer shows), and the
// release of a pair table, which the program itself never frees.

#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "pairs/pair_parser.h"
#include "pairs/pair_table.h"
#include "support/reference_replacer.h"

// Prints "fuzz check failed: " and the formatted detail to stderr and aborts
// when the condition does not hold.
void check(bool holds, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A stream that reads the bytes; they must stay in place until it is closed.
// An empty input reads from /dev/null, because fmemopen refuses an empty
// buffer.
FILE* openBytes(const uint8_t* data, size_t size);

// What the pair file rules give for the bytes: the result, the pairs in file
// order and the counters. A byte that would make a bracket hold more than
// kMaxBracketText bytes stops the reading with kStringTooLong; the pairs and
// counts before it stand.
struct PlainParse {
  ParseResult result = ParseResult::kComplete;
  std::vector<ReferencePair> pairs;
  PairCounts counts;
};
PlainParse plainReadPairFile(const uint8_t* data, size_t size);

// An exact-size NUL-terminated copy, as the parser makes them.
char* copyString(std::string_view text);

// Frees every link of both lists and the strings they point at.
void releaseTable(PairTable& table);

// The offset of the first byte where a and b differ; the shorter length when
// one is a prefix of the other.
size_t firstDifference(std::string_view a, std::string_view b);

#endif  // FUZZ_FUZZ_SUPPORT_H_
