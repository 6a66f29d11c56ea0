// The pair table: the search strings and their replacements in two
// index-parallel lists. searchList is kept in descending case-insensitive order
// by compareNoCase, so that the first search string found to match at a
// position of the source is the longest one; the replacement of the search
// string at index i stands at index i of replaceList.

#ifndef PAIRS_PAIR_TABLE_H_
#define PAIRS_PAIR_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "container/linked_list.h"

struct PairTable {
  LinkedList searchList;
  LinkedList replaceList;
};

// True when the NUL-terminated string a ranks strictly above b: A to Z compare
// as a to z, other bytes as unsigned values, and a string ranks above each of
// its proper prefixes.
bool compareNoCase(const void* a, const void* b);

// Installs compareNoCase on searchList and switches it to sorted mode.
void setUpPairTable(PairTable& table);

// Adds a pair: the search string at its sorted place, the replacement at the
// same index. The table takes over both strings, each an allocation of exactly
// its length + 1 bytes.
void addPair(PairTable& table, char* search, char* replace);

// Gathers the pairs of a pair file and builds the table once all are known. The
// table is the one that addPair builds one pair at a time, in the same order,
// but built by one stable sort instead of three list walks per pair, so that a
// pair file of a hundred thousand pairs loads at once.
class PairCollector {
 public:
  PairCollector() = default;
  ~PairCollector();
  PairCollector(const PairCollector&) = delete;
  PairCollector& operator=(const PairCollector&) = delete;

  // Keeps the pair for buildTable; the table will take over both strings. Ends
  // the process through memoryError when there is no memory to keep it.
  void add(char* search, char* replace);
  // The same, with the sizes (length + 1) of the two strings already known.
  void add(char* search, int16_t searchSize, char* replace,
           int16_t replaceSize);
  // Adds every kept pair to the table, which must be freshly set up, and
  // forgets them.
  void buildTable(PairTable& table);

 private:
  struct Pending {
    char* search;
    char* replace;
    uint64_t key;  // orders most pairs without a walk along both strings
    int16_t searchSize;
    int16_t replaceSize;
  };
  Pending* pairs_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// Frees every link and string of the table, which must not be used after; for
// callers that make tables and drop them (the library, the tests). The
// program's own table lives until the process ends.
void releaseTable(PairTable& table);

// The length of the longest search string; 0 when there is none or all are
// empty.
int16_t computeMaxSearchLen(PairTable& table);

// The replacement of the search string under searchList's cursor: moves
// replaceList's cursor to the same index and returns its string.
const char* replacementAtCursor(PairTable& table);

#endif  // PAIRS_PAIR_TABLE_H_
