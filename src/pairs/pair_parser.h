// The pair file parser. It reads the pair file once, a byte at a time, gathers
// each search string in [ ] and the replacement in { } that follows it, hands
// every completed pair to a PairCollector, which builds the pair table once
// all are read, and counts the pairs and the strings left unmatched. Text
// outside brackets is commentary; a backslash inside a bracket escapes the
// next byte, and NUL bytes are dropped.

#ifndef PAIRS_PAIR_PARSER_H_
#define PAIRS_PAIR_PARSER_H_

#include <cstdint>
#include <cstdio>

#include "pairs/pair_table.h"

// The longest string a bracket may hold: textBuffer's 1024 bytes less the
// terminating NUL.
constexpr int kMaxBracketText = 1023;

struct PairCounts {
  int64_t pairsFound = 0;
  int64_t unmatchedSearch = 0;
  int64_t unmatchedReplace = 0;
};

enum class ParseResult {
  kComplete,       // read to the end of the file
  kStringTooLong,  // a bracket would hold more than kMaxBracketText bytes;
                   // stopped there
  kReadError,      // reading failed before the end of the file; stopped there
};

// Reads `pairFile` to its end, handing every completed pair to `pairs` in file
// order and counting into `counts`. `textBuffer` holds kMaxBracketText + 1
// bytes and an empty string. A failed allocation of a string copy ends the
// process through memoryError. The file is left open.
ParseResult readPairFile(FILE* pairFile, unsigned char* textBuffer,
                         PairCollector& pairs, PairCounts& counts);

// The pair summary as it is printed after the file has been read,
// NUL-terminated. It is built in place, so that printing it needs no
// allocation.
struct PairSummary {
  char text[160];
};
PairSummary pairSummaryText(const PairCounts& counts);

#endif  // PAIRS_PAIR_PARSER_H_
