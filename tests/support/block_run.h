// One run of the block engine over file descriptors, for the engine tests that
// compare its runs with another engine's or with its own on other settings:
// the replacer built from pairs as they stand, primed, and run with every
// replacement recorded by its table index.

#ifndef SUPPORT_BLOCK_RUN_H_
#define SUPPORT_BLOCK_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/block_replacer.h"
#include "support/reference_run.h"

struct BlockOutcome {
  bool primed = false;
  std::string output;             // the destination's bytes, for the caller
  std::vector<int32_t> replaced;  // table indexes, in source order
  BlockReplaceResult result = {};
};

// Builds `replacer` from `pairs`, taken to be in table order; false when the
// build fails.
bool buildFrom(BlockReplacer& replacer, const std::vector<FilePair>& pairs);

// A runBatched callback that appends every index of each batch to the
// std::vector<int32_t> given as the context.
void recordTableIndexes(void* replaced, const int32_t* pairIndexes,
                        int32_t count);

// Primes the built replacer on sourceFd and, when the source gives a byte,
// runs it into destFd, recording every replacement unless `tell` is false (no
// callback then). Leaves `output` empty.
BlockOutcome primeAndRun(BlockReplacer& replacer, int sourceFd, int destFd,
                         bool tell = true);

#endif  // SUPPORT_BLOCK_RUN_H_
