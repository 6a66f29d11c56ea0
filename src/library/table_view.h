// The pair table laid out in arrays, in table order, as the block engine and
// the progress line take it.

#ifndef LIBRARY_TABLE_VIEW_H_
#define LIBRARY_TABLE_VIEW_H_

#include <cstdint>

#include "engine/engine.h"
#include "pairs/pair_table.h"

struct TableView {
  ReplacePair* pairs;
  const char** searches;
  const char** replaces;
  int32_t count;
};

// Points into the table's strings; the arrays live until the process ends. Ends
// the process through memoryError when they cannot be allocated.
TableView viewOf(PairTable& table);

#endif  // LIBRARY_TABLE_VIEW_H_
