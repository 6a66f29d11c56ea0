// The literal path, the one reference of the tests and the fuzz targets: the
// pair table built by the program's own table code from pairs in file order,
// and the byte-by-byte loop of engine/reference (shiftWindow, findPrefix, the
// replacement at the same index) run over a byte string. The block engine, its
// matcher and its skip are compared with what this path gives.

#ifndef SUPPORT_REFERENCE_RUN_H_
#define SUPPORT_REFERENCE_RUN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pairs/pair_table.h"

// A pair as a pair file gives it. Neither string holds a NUL, as no bracket's
// text does.
struct FilePair {
  std::string search;
  std::string replace;
};

// The pair file that gives `pairs` in file order: each pair's brackets, the
// bytes the parser gives a meaning escaped in their texts.
std::string pairFileOf(const std::vector<FilePair>& pairs);

// The pair table of `pairs`, added one at a time in file order by addPair, on
// exact-size copies of the strings. Frees the links and the copies when it
// goes.
class ReferenceTable {
 public:
  explicit ReferenceTable(const std::vector<FilePair>& pairs);
  ~ReferenceTable();
  ReferenceTable(const ReferenceTable&) = delete;
  ReferenceTable& operator=(const ReferenceTable&) = delete;

  PairTable& table() { return table_; }
  // computeMaxSearchLen of the table.
  int16_t maxSearchLen() const { return maxSearchLen_; }
  // Element t is the file index of the pair at table index t.
  const std::vector<int32_t>& tableOrder() const { return tableOrder_; }
  // The pairs in table order, as the engine's parts take them: element t is
  // the pair at table index t.
  std::vector<FilePair> inTableOrder() const;
  // The table index of the search string stored at `search`; -1 when the table
  // stores none there.
  int32_t tableIndexOf(const void* search) const;

 private:
  PairTable table_;
  std::vector<FilePair> pairs_;  // in file order
  int16_t maxSearchLen_ = 0;
  std::vector<int32_t> tableOrder_;
  std::unordered_map<const void*, int32_t> tableIndexes_;
};

// One replacement of the loop, as its observer is told of it.
struct ReferenceReplacement {
  int64_t count;       // the loop's count so far, 1 for the first
  int32_t tableIndex;  // of the stored search string; -1 when it is not one
  int32_t fileIndex;   // of the same pair in file order; -1 likewise
  // The search string and the replacement that the progress line shows.
  std::string search;
  std::string replace;
};

struct ReferenceRun {
  std::string destination;
  int64_t replacements = 0;                    // as the loop counts them
  std::vector<ReferenceReplacement> replaced;  // in source order
  bool writeFailed = false;

  std::vector<int32_t> tableIndexes() const;
  std::vector<int32_t> fileIndexes() const;
};

// primeWindow and runReplaceLoop over `source` into memory, with the loop's
// 1024-byte text buffer on the heap at exactly that size, so that
// AddressSanitizer reports a window that reaches past it. The window is
// maxSearchLen long, or one byte when no search string is longer: the program
// runs nothing then, and a window of one byte copies the source, as the rule
// does. Ends the process when a stream or the buffer cannot be had.
ReferenceRun runReference(ReferenceTable& table, std::string_view source);

// The table index of the search string the loop replaces when its cursor
// stands at text[position] (position at most text.size()), the end of `text`
// being the end of the source: findPrefix over the loop's window at that
// place; -1 when no search string begins there.
int32_t literalMatchAt(ReferenceTable& table, std::string_view text,
                       size_t position);

#endif  // SUPPORT_REFERENCE_RUN_H_
