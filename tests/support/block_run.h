// Runs of the block engine over file descriptors, for the engine tests that
// compare its runs with another engine's or with its own on other settings:
// the engine built from pairs as they stand, primed, and run with every
// replacement recorded by its table index.

#ifndef SUPPORT_BLOCK_RUN_H_
#define SUPPORT_BLOCK_RUN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "support/reference_run.h"

struct BlockOutcome {
  BuildStatus built = BuildStatus::kNoMemory;
  bool primed = false;
  std::string output;             // the destination's bytes, for the caller
  std::vector<int32_t> replaced;  // table indexes, in source order
  ReplaceResult result = {};
};

// Builds `engine` from `pairs`, taken to be in table order.
BuildStatus buildEngine(ReplaceEngine& engine,
                        const std::vector<FilePair>& pairs,
                        const EngineSettings& settings = {});

// A batch callback that appends every index of each batch to the
// std::vector<int32_t> given as the context; an empty batch or one of a
// negative count, which the engine must never tell, as the one index -1, so
// that the comparison of the indexes fails and names its case.
void recordTableIndexes(void* replaced, const int32_t* pairIndexes,
                        int32_t count);

// Runs a primed replacer into destFd, telling onBatch (which may be null) of
// the replacements in batches.
ReplaceResult runBatched(Replacer& replacer, int destFd,
                         ReplaceBatchCallback onBatch, void* context);

// Builds the engine from `pairs` (in table order) with `settings`, primes a
// replacer on sourceFd and, when the source gives a byte, runs it into destFd,
// recording every replacement unless `tell` is false (no callback then).
// Leaves `output` empty.
BlockOutcome runEngine(const std::vector<FilePair>& pairs,
                       const EngineSettings& settings, int sourceFd, int destFd,
                       bool tell = true);

// The bytes with those outside printable ASCII, and the backslash, as \xHH,
// for failure messages.
std::string visible(std::string_view bytes);

// Where two outputs first differ, with a few bytes around and the bytes
// outside printable ASCII as \xHH: a failure message that stays short for
// outputs of megabytes.
std::string outputDifference(const std::string& want, const std::string& got);

#endif  // SUPPORT_BLOCK_RUN_H_
