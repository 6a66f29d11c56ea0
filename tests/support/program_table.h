// The pair table as the program makes it, for the tests and fuzz targets that
// run the block engine on it: the pair file's bytes read by readPairFile, with
// the text buffer on the heap at exactly its kMaxBracketText + 1 bytes so that
// AddressSanitizer reports a write past it; the pairs put into the table by
// PairCollector::buildTable; and the table laid out by viewOf, as the block
// engine and the progress line take it. What it is compared with is the
// literal path of reference_run.h.

#ifndef SUPPORT_PROGRAM_TABLE_H_
#define SUPPORT_PROGRAM_TABLE_H_

#include <string_view>

#include "library/table_view.h"
#include "pairs/pair_parser.h"
#include "pairs/pair_table.h"

// Frees the view's arrays, the links and the strings when it goes. Ends the
// process when the bytes cannot be opened as a stream or the text buffer
// cannot be had.
class ProgramTable {
 public:
  explicit ProgramTable(std::string_view pairFile);
  ~ProgramTable();
  ProgramTable(const ProgramTable&) = delete;
  ProgramTable& operator=(const ProgramTable&) = delete;

  // How the reading ended. A bracket over the limit stops it, as it ends the
  // program's run; the pairs before it make the table.
  ParseResult result() const { return result_; }
  PairTable& table() { return table_; }
  const TableView& view() const { return view_; }

 private:
  ParseResult result_;
  PairTable table_;
  TableView view_;
};

#endif  // SUPPORT_PROGRAM_TABLE_H_
