// The block engine of the replacement phase: streams the source in large
// blocks, finds the search strings with the matcher automaton and the skip, and
// writes the destination in large blocks, on as many threads as it is given.
// Its result is that of the byte-by-byte loop: leftmost, longest, A-Z matched
// as a-z, of case-equal search strings the first in the pair file, replaced
// text never scanned again. The design note is in block_replacer.cc.

#ifndef ENGINE_BLOCK_REPLACER_H_
#define ENGINE_BLOCK_REPLACER_H_

#include <cstddef>
#include <cstdint>

#include "engine/block_pipeline.h"
#include "engine/block_walker.h"
#include "engine/replace_tables.h"

class BlockReplacer {
 public:
  // Source positions decided per block.
  static constexpr int32_t kDefaultBlockSize = 256 * 1024;

  // A replacer deciding `blockSize` positions per block (tests pass small
  // blocks, down to 1 byte, to put matches across block boundaries) on
  // `threads` threads, the calling one included.
  explicit BlockReplacer(int32_t blockSize = kDefaultBlockSize,
                         int threads = 1);
  BlockReplacer(const BlockReplacer&) = delete;
  BlockReplacer& operator=(const BlockReplacer&) = delete;

  // Builds the matcher from `count` pairs in table order and allocates
  // everything the run needs; it copies what it keeps of the pairs' strings.
  // Returns false when memory cannot be had (or a search string is longer than
  // BlockSource::kMaxLookAhead + 1, 4033 bytes, which the pair table never
  // holds).
  bool build(const ReplacePair* pairs, int32_t count);

  // Length of the longest non-empty search string; 0 when there is none.
  int maxSearchLen() const { return static_cast<int>(tables_.maxSearchLen()); }

  // True when a read of the source failed (before the end of the file).
  bool readFailed() const { return pipeline_.readFailed(); }

  // Reads the first block of `sourceFd`; returns false when the source gives no
  // byte (it is empty, or its first read fails).
  bool prime(int sourceFd);

  // Streams the rest of the source after prime to its end, writing the
  // destination with every replacement made and telling the replacements in
  // source order, in batches, through onBatch (which may be null).
  BlockReplaceResult runBatched(int sourceFd, int destFd,
                                ReplaceBatchCallback onBatch, void* context) {
    ReplaceListener listener;
    listener.onBatch = onBatch;
    listener.context = context;
    return run(sourceFd, destFd, listener);
  }
  // The same, telling `listener`.
  BlockReplaceResult run(int sourceFd, int destFd,
                         const ReplaceListener& listener);

  // The parts, for tests and benchmarks.
  ReverseAutomaton& matcher() { return tables_.matcher(); }
  CandidateSkip& skip() { return tables_.skip(); }
  LiteralScanner& literals() { return tables_.literals(); }
  ByteTranslator& translator() { return tables_.translator(); }

 private:
  size_t blockSize_;
  int threads_;
  ReplaceTables tables_;
  BlockPipeline pipeline_;
  bool built_ = false;
  bool primed_ = false;
};

#endif  // ENGINE_BLOCK_REPLACER_H_
