// A pair table as the library keeps it: the pair file's bytes read by the
// program's own parser into the program's own table, laid out for the engine,
// and the engine built once; released when the last user lets it go. Failures
// come back as values, for the public API to turn into its exceptions.

#ifndef LIBRARY_PAIR_SET_H_
#define LIBRARY_PAIR_SET_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "library/table_view.h"
#include "pairs/pair_parser.h"
#include "pairs/pair_table.h"

class PairSet {
 public:
  enum class Status {
    kBuilt,
    kStringTooLong,  // a bracket over kMaxBracketText bytes
    kNoMemory,
  };

  PairSet() = default;
  ~PairSet();
  PairSet(const PairSet&) = delete;
  PairSet& operator=(const PairSet&) = delete;

  // Reads `pairFile` as the program reads a pair file and builds the engine.
  // A failed allocation inside the parser or the list ends in `escape`
  // (report/reporters.h), which must throw.
  Status build(std::string_view pairFile,
               void (*escape)(const char*, const char*, const char*));

  const std::string& pairFile() const { return pairFile_; }
  const PairCounts& counts() const { return counts_; }
  const TableView& view() const { return view_; }
  const ReplaceEngine& engine() const { return engine_; }

 private:
  std::string pairFile_;
  PairCounts counts_;
  PairTable table_;
  bool tableSet_ = false;
  TableView view_ = {nullptr, nullptr, nullptr, 0};
  ReplaceEngine engine_;
};

#endif  // LIBRARY_PAIR_SET_H_
