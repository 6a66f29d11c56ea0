// The block engine of the replacement phase: streams the source in large
// blocks, finds the search strings with the matcher automaton and the skip, and
// writes the destination in large blocks. Its result is that of the
// byte-by-byte loop: leftmost, longest, A-Z matched as a-z, of case-equal
// search strings the first in the pair file, replaced text never scanned again.

#ifndef ENGINE_BLOCK_REPLACER_H_
#define ENGINE_BLOCK_REPLACER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/candidate_skip.h"
#include "engine/fast_matcher.h"

// One pair of the table; pairs are passed in table order, so that the pair
// index is the table index.
struct ReplacePair {
  std::string_view search;
  std::string_view replace;
};

// Told of replacements in batches of up to 256: the table indexes of `count`
// replacements, in source order. One call per batch instead of one per
// replacement, for callers that only count or keep the last one.
using ReplaceBatchCallback = void (*)(void* context, const int32_t* pairIndexes,
                                      int32_t count);

struct BlockReplaceResult {
  int64_t replacements;
  // A read failed; the bytes read before it were processed.
  bool readFailed;
  // A write failed; counting went on to the end of the source.
  bool writeFailed;
};

class BlockReplacer {
 public:
  // Source bytes decided per block; reads ask for this many bytes at a time.
  static constexpr int32_t kDefaultBlockSize = 256 * 1024;

  // Tests pass small blocks (down to 1 byte) to put matches across block
  // boundaries.
  explicit BlockReplacer(int32_t blockSize = kDefaultBlockSize);
  ~BlockReplacer();
  BlockReplacer(const BlockReplacer&) = delete;
  BlockReplacer& operator=(const BlockReplacer&) = delete;

  // Builds the matcher from `count` pairs in table order and allocates the
  // buffers; it copies what it keeps of the pairs' strings. Returns false when
  // memory cannot be had (or a search string is 4096 bytes or longer, which
  // the pair table never holds).
  bool build(const ReplacePair* pairs, int32_t count);

  // Length of the longest non-empty search string; 0 when there is none.
  int maxSearchLen() const { return matcher_.maxSearchLen(); }

  // True when a read of the source failed (before the end of the file).
  bool readFailed() const { return readFailed_; }

  // Reads the first block of `sourceFd`; returns false when the source gives no
  // byte (it is empty, or its first read fails).
  bool prime(int sourceFd);

  // Streams the rest of the source after prime to its end, writing the
  // destination with every replacement made and telling the replacements in
  // batches through onBatch (which may be null).
  BlockReplaceResult runBatched(int sourceFd, int destFd,
                                ReplaceBatchCallback onBatch, void* context);

  // The parts, for tests and benchmarks.
  FastMatcher& matcher() { return matcher_; }
  CandidateSkip& skip() { return skip_; }

 private:
  // The replacement and search length of one pair, and its table index; the
  // bytes stand in `replaceText_`. Sixteen bytes, so that one load gets it all.
  struct alignas(16) PairInfo {
    uint32_t replaceOffset;
    uint16_t replaceLength;
    uint16_t searchLength;
    int32_t winner;
  };

  void release();
  bool buildSearch(const ReplacePair* pairs, int32_t count);
  bool buildPairs(const ReplacePair* pairs, int32_t count);
  bool buildStatePairs();
  bool allocateBuffers();
  void fill(int sourceFd);
  void processBlock(size_t blockEnd);
  void processRegion(size_t begin, size_t end, size_t blockEnd);
  template <bool kStates, bool kGuess>
  class ChunkWalk;
  template <bool kStates, bool kGuess>
  void walk(size_t scanBegin, size_t scanEnd);
  // Whether the next walks guess (see ChunkWalk), from the matches of the walks
  // that did.
  void noteGuesses(uint64_t matched, uint64_t covering);
  void noteUnguessedWalk();
  __attribute__((noinline)) void tellReplacements(size_t count);
  void emitBytes(const uint8_t* bytes, size_t count);
  void flushOutput();
  void writeAll(const uint8_t* bytes, size_t count);

  int32_t blockSize_;
  FastMatcher matcher_;
  CandidateSkip skip_;
  PairInfo* pairs_ = nullptr;
  // The pair of each matcher state's winner, when the matcher records states.
  PairInfo* statePairs_ = nullptr;
  // The search length of each matcher state's winner (0 for none).
  uint16_t* stateLengths_ = nullptr;
  uint8_t* replaceText_ = nullptr;

  // The input: the look-ahead kept from the last block ends at kInputPrefix,
  // where each block's reads begin, page-aligned in memory and in the file.
  // Bytes from dataStart_ to dataEnd_ are source bytes; a block decides all but
  // the last lookAhead_ of them, which the matcher needs to see past the block.
  uint8_t* input_ = nullptr;
  size_t inputCapacity_ = 0;
  size_t lookAhead_ = 0;
  size_t dataStart_ = 0;
  size_t dataEnd_ = 0;
  bool atEnd_ = false;
  bool primed_ = false;
  bool readFailed_ = false;

  // Where the scan stands in the input: bytes before it are written or
  // replaced.
  size_t cursor_ = 0;

  // The matcher's result for the chunk being walked: the winning pair at each
  // position, or -1; or, when the matcher records states, its 16-bit state.
  int32_t* winners_ = nullptr;
  size_t chunkSize_ = 0;
  // Entries after a chunk's winners, so that the last group of 64 can be read
  // whole (its bits past the chunk are dropped, not its entries rewritten).
  static constexpr size_t kWinnerSlack = 64;
  // Whether the walk guesses the next match (see walk), from the share of
  // matches that covered the next bit over at least kGuessWindow matches.
  bool guessNext_ = true;
  uint64_t walkMatches_ = 0;
  uint64_t walkCovering_ = 0;
  static constexpr uint64_t kGuessWindow = 4096;
  uint32_t walksUnguessed_ = 0;
  static constexpr uint32_t kUnguessedWalks = 256;

  // The output is written only in full buffers (and the rest at the end), so
  // that every write but the last is of the same aligned size.
  uint8_t* output_ = nullptr;
  size_t outputCapacity_ = 0;
  size_t outputUsed_ = 0;
  int destFd_ = -1;
  bool writeFailed_ = false;

  ReplaceBatchCallback onBatch_ = nullptr;
  void* context_ = nullptr;
  static constexpr size_t kCallbackBatch = 256;
  int32_t callbackBatch_[kCallbackBatch];
  int64_t replacements_ = 0;
};

#endif  // ENGINE_BLOCK_REPLACER_H_
