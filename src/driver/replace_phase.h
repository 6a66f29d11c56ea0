// The replacement phase, the last of the run: opens the source, stops silently
// when there is nothing to process, opens the destination (in place, a new
// file that replaces the source: driver/in_place.h), runs the block engine
// with a progress line on the screen, prints the number of replacements and
// closes both files, with a failure line after the count when writing or
// reading failed.

#ifndef DRIVER_REPLACE_PHASE_H_
#define DRIVER_REPLACE_PHASE_H_

#include <cstdint>

#include "pairs/pair_table.h"

class Console;

// Returns the exit status: 0 after a completed run; 255 when a write to the
// destination, its close or a read of the source failed (in place also: the
// new file could not replace the source, the source changed during the run,
// or standard output failed before the commit); 1 for the silent stop when the
// source is empty or maxSearchLen is 0. Open failures, refusals and a source
// that cannot be read at all end the process through the reporters With
// `dataOnStandardOutput` the destination is descriptor 1.
int runReplacementPhase(const char* srceName, const char* destName,
                        bool dataOnStandardOutput, PairTable& table,
                        int16_t maxSearchLen, Console& console);

// The count line printed after the run, NUL-terminated. It is built in place,
// so that printing it needs no allocation.
struct CountLine {
  char text[64];
};
CountLine countLineText(int64_t replacements);

#endif  // DRIVER_REPLACE_PHASE_H_
