// The walk of the block engine over one stretch of source bytes, which takes
// the matches from left to right, copies the gaps and the replacements into an
// output buffer and tells the replacements in batches. walkFrom picks the
// path: the byte translator where every search string is one byte replaced by
// one byte; the literal scanner for small tables (literal_walk.cc), which hands
// the rest to the automaton where it costs too much; else the skip finds the
// regions where a match may start and the automaton records the longest search
// string at each of their positions, walked a chunk at a time (chunk_walk.cc).
// Each thread of a run has its own walker; the tables are shared.
// doc/engine.md has the whole order.

#ifndef ENGINE_BLOCK_WALKER_H_
#define ENGINE_BLOCK_WALKER_H_

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/output_sink.h"
#include "engine/replace_tables.h"

class BlockWalker {
 public:
  BlockWalker() = default;
  ~BlockWalker();
  BlockWalker(const BlockWalker&) = delete;
  BlockWalker& operator=(const BlockWalker&) = delete;

  // Takes the tables (which must outlive the walker) and allocates the
  // matcher's records; false when memory cannot be had.
  bool allocate(const ReplaceTables& tables);

  // Where the next walks write and whom they tell, and the count they add to.
  void setOutput(OutputSink* sink) { sink_ = sink; }
  void setListener(const ReplaceListener& listener) {
    onBatch_ = listener.onBatch;
    onCount_ = listener.onCount;
    everyOne_ = listener.everyOne;
    context_ = listener.context;
  }
  int64_t replacements() const { return replacements_; }
  void setReplacements(int64_t replacements) { replacements_ = replacements; }

  // Walks text from `cursor`, deciding every position before decideEnd; the
  // matcher reads text up to textEnd, which is decideEnd plus the look-ahead,
  // or the end of the source. Returns the cursor after the walk: at decideEnd,
  // or beyond it when the last match reaches past it; or, when the sink keeps
  // its bytes and has no room for the next ones, where the walk stopped, with
  // stopped() true.
  size_t walk(const uint8_t* text, size_t cursor, size_t decideEnd,
              size_t textEnd) {
    return walkFrom(text, cursor, decideEnd, textEnd, nullptr);
  }
  // The walk of a block ahead of its turn, from its start: as walk, except
  // that when the skip finds no candidate at all nothing is written and
  // *identity is set: the output is the text itself.
  size_t walkAhead(const uint8_t* text, size_t decideEnd, size_t textEnd,
                   bool* identity) {
    *identity = false;
    return walkFrom(text, 0, decideEnd, textEnd, identity);
  }
  bool stopped() const { return stopped_; }

 private:
  template <bool kStates, bool kGuess>
  class ChunkWalk;
  class LiteralWalk;

  size_t walkFrom(const uint8_t* text, size_t cursor, size_t decideEnd,
                  size_t textEnd, bool* identity);
  // The walk of a small table without the automaton; false when the checks
  // cost too much for the bytes they cover, or the matches come too close
  // together, the walk then going on with the automaton from the cursor (and
  // *identity, where it has replaced something, set to null: the output is no
  // longer the text).
  bool walkLiterals(size_t decideEnd, bool** identity);
  // The walk of a table of one-byte strings with one-byte replacements: every
  // byte translated.
  void walkTranslated(size_t decideEnd);
  // The table index of the last search byte among `count` bytes of text.
  int32_t lastTranslated(const uint8_t* text, size_t count) const;
  // How many bytes a translation without a look at each replacement takes
  // between two counts.
  static constexpr size_t kCountedStretch = 64 * 1024;
  void walkRegion(size_t begin, size_t end, size_t decideEnd);
  template <bool kStates, bool kGuess>
  void walkChunk(size_t scanBegin, size_t scanEnd);
  // Copies the bytes from the cursor to `end`, which hold no match; false when
  // the walk has to stop for the output.
  bool copyTo(size_t end);
  __attribute__((noinline)) void tellReplacements(size_t count);
  // Whether the next walks guess (see ChunkWalk), from the matches of the walks
  // that did.
  void noteGuesses(uint64_t matched, uint64_t covering);
  void noteUnguessedWalk();

  const ReplaceTables* tables_ = nullptr;
  OutputSink* sink_ = nullptr;
  ReplaceBatchCallback onBatch_ = nullptr;
  void (*onCount_)(void* context, int64_t count, int32_t last) = nullptr;
  bool (*everyOne_)(void* context) = nullptr;
  void* context_ = nullptr;
  int64_t replacements_ = 0;

  // The walk in progress: its text, where the matcher may read up to, and the
  // cursor, before which every byte is written or replaced.
  const uint8_t* text_ = nullptr;
  size_t textEnd_ = 0;
  size_t cursor_ = 0;
  bool stopped_ = false;

  // The matcher's result for the chunk being walked: the winning pair at each
  // position, or -1; or, when the matcher records states, its 16-bit state.
  int32_t* records_ = nullptr;
  size_t chunkSize_ = 0;
  // Entries after a chunk's records, so that the last group of 64 can be read
  // whole (its bits past the chunk are dropped, not its entries rewritten).
  static constexpr size_t kRecordSlack = 64;

  // Whether the walk guesses the next match (see ChunkWalk), from the share of
  // matches that covered the next bit over at least kGuessWindow matches.
  bool guessNext_ = true;
  uint64_t walkMatches_ = 0;
  uint64_t walkCovering_ = 0;
  static constexpr uint64_t kGuessWindow = 4096;
  uint32_t walksUnguessed_ = 0;
  static constexpr uint32_t kUnguessedWalks = 256;

  // Whether small tables walk without the automaton: not for a while after a
  // walk where the checks cost too much.
  bool literalsPay_ = true;
  uint32_t walksWithoutLiterals_ = 0;
  static constexpr uint32_t kLiteralRetry = 64;
  // The groups of 64 positions the literal filter marks at a time.
  static constexpr size_t kMarkWords = 32;

  static constexpr size_t kCallbackBatch = 256;
  int32_t callbackBatch_[kCallbackBatch];
};

#endif  // ENGINE_BLOCK_WALKER_H_
