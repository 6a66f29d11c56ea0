// What every walk of the block engine reads and none changes: the automaton,
// the skip, the literal scanner, the byte translator, and the pairs laid out
// for the walks (a PairInfo per table index and, when the automaton records
// states, per state, beside one block of replacement text). Built once by
// ReplaceEngine::build, then shared by every run and every thread.

#ifndef ENGINE_REPLACE_TABLES_H_
#define ENGINE_REPLACE_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/byte_translator.h"
#include "engine/candidate_skip.h"
#include "engine/engine.h"
#include "engine/literal_scanner.h"
#include "engine/reverse_automaton.h"
#include "engine/stream_frontier.h"

// The replacement and search length of one pair, and its table index; the
// bytes stand in the tables' replacement text. Sixteen bytes, so that one load
// gets it all.
struct alignas(16) PairInfo {
  uint32_t replaceOffset;
  uint16_t replaceLength;
  uint16_t searchLength;
  int32_t winner;
};

class ReplaceTables {
 public:
  // Spare bytes after the replacement text, so that short copies can move a
  // fixed number of bytes.
  static constexpr size_t kTextSlack = 64;

  ReplaceTables() = default;
  ~ReplaceTables();
  ReplaceTables(const ReplaceTables&) = delete;
  ReplaceTables& operator=(const ReplaceTables&) = delete;

  // Builds the matcher, the skip and the pair layout from `count` pairs in
  // table order, copying what it keeps of their strings, with the settings'
  // table choices.
  BuildStatus build(const ReplacePair* pairs, int32_t count,
                    const EngineSettings& settings);

  // The parts, as the build set each up from the settings (EngineSettings).
  const ReverseAutomaton& matcher() const { return matcher_; }
  const CandidateSkip& skip() const { return skip_; }
  // Usable only for small tables.
  const LiteralScanner& literals() const { return literals_; }
  // Usable only for tables of one-byte search strings with one-byte
  // replacements.
  const ByteTranslator& translator() const { return translator_; }

  // How far a stream's bytes decide their matches.
  const StreamFrontier& frontier() const { return frontier_; }

  // Length of the longest non-empty search string; 0 when there is none.
  size_t maxSearchLen() const {
    return static_cast<size_t>(matcher_.maxSearchLen());
  }
  // The bytes a decided position needs to see beyond itself.
  size_t lookAhead() const {
    return maxSearchLen() > 0 ? maxSearchLen() - 1 : 0;
  }

  // The pair of each table index.
  const PairInfo* pairs() const { return pairs_; }
  // When the matcher records states: the pair of each state's winner (a table
  // index of -1 for none), and its search length (0 for none).
  const PairInfo* statePairs() const { return statePairs_; }
  const uint16_t* stateLengths() const { return stateLengths_; }
  const uint8_t* replaceText() const { return replaceText_; }

 private:
  void release();
  bool buildSearch(const ReplacePair* pairs, int32_t count,
                   const EngineSettings& settings);
  bool buildPairs(const ReplacePair* pairs, int32_t count);
  bool buildStatePairs();

  ReverseAutomaton matcher_;
  CandidateSkip skip_;
  LiteralScanner literals_;
  ByteTranslator translator_;
  StreamFrontier frontier_;
  PairInfo* pairs_ = nullptr;
  PairInfo* statePairs_ = nullptr;
  uint16_t* stateLengths_ = nullptr;
  uint8_t* replaceText_ = nullptr;
};

#endif  // ENGINE_REPLACE_TABLES_H_
