// The match-and-replace loop: streams the source through the look-ahead window
// and writes the destination. Wherever a search string begins the window its
// replacement is written and the window moves past the match; elsewhere the
// window's first byte is copied. This is the literal form of the rule, kept as
// the reference for the block engine.

#ifndef ENGINE_REFERENCE_REPLACE_LOOP_H_
#define ENGINE_REFERENCE_REPLACE_LOOP_H_

#include <cstdint>
#include <cstdio>

#include "pairs/pair_table.h"

// Told of every replacement, in source order: the count so far, the search
// string as stored in the table and its replacement.
struct ReplaceObserver {
  void (*replaced)(void* context, int64_t replacements, const char* search,
                   const char* replace);
  void* context;
};

struct ReplaceLoopResult {
  int64_t replacements = 0;
  bool writeFailed = false;
};

// Clears the window of `maxSearchLen` places and fills it from the start of
// `source`; returns pastEnd, the number of places beyond the end of the source.
// The window lies wholly beyond the end (nothing to process) when pastEnd
// equals maxSearchLen.
int16_t primeWindow(unsigned char* textBuffer, FILE* source,
                    int16_t maxSearchLen);

// Runs the loop from a primed window until it lies wholly beyond the end of the
// source.
ReplaceLoopResult runReplaceLoop(PairTable& table, int16_t maxSearchLen,
                                 unsigned char* textBuffer, int16_t pastEnd,
                                 FILE* source, FILE* destination,
                                 ReplaceObserver observer);

#endif  // ENGINE_REFERENCE_REPLACE_LOOP_H_
