/*
 * Keeps the running count of replacements and, when the console draws on a terminal, rewrites one
 * status row with the strings found by pair index.
 */
#include "engine/progress_line.h"

#include <cinttypes>

#include "console/console.h"
#include "driver/reporters.h"

ProgressLine::ProgressLine(Console& console, const char* const* searches,
                           const char* const* replaces)
    : console_(console),
      searches_(searches),
      replaces_(replaces),
      visible_(console.drawsOnTerminal()) {}

void ProgressLine::replaced(int32_t pairIndex) {
  ++replacements_;
  // Counting comes first, so replacements() is right even when nothing is drawn.
  if (!visible_) {
    return;
  }
  clearStatusLine(console_);
  console_.screenPrintf("(%" PRId64 ") Replaced: %s with: %s", replacements_,
                        searches_[pairIndex], replaces_[pairIndex]);
}
