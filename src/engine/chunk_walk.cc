// The automaton's path of the walk (block_walker.h): a region goes to the
// matcher a chunk at a time, and the chunk's records are walked from left to
// right in groups of 64 positions, one bit each. While few matches cover the
// next one, the walk guesses that the next bit is the next match and checks
// after (kGuess); noteGuesses and noteUnguessedWalk turn the guess off and on.

#include <algorithm>
#include <cstring>

#include "engine/block_walker.h"
#include "engine/walk_copies.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bit k is set when winners[k] is not -1, for the 64 entries from winners.
inline uint64_t matchMask(const int32_t* winners) {
#if defined(__SSE2__)
  uint64_t none = 0;
  for (int q = 0; q < 4; ++q) {
    // Saturating packs keep each entry's sign, so one byte mask covers 16.
    const __m128i* w = reinterpret_cast<const __m128i*>(winners + 16 * q);
    const __m128i low =
        _mm_packs_epi32(_mm_loadu_si128(w), _mm_loadu_si128(w + 1));
    const __m128i high =
        _mm_packs_epi32(_mm_loadu_si128(w + 2), _mm_loadu_si128(w + 3));
    none |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_packs_epi16(low, high))))
            << (16 * q);
  }
  return ~none;
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) {
    bits |= static_cast<uint64_t>(winners[k] >= 0) << k;
  }
  return bits;
#endif
}

// Bit k is set when states[k] is at least `first` (a state with a winner),
// for the 64 entries from states; first must be above 0.
inline uint64_t stateMask(const uint16_t* states, uint16_t first) {
#if defined(__SSE2__)
  // Saturating subtraction leaves 0 exactly for the states below first.
  const __m128i below = _mm_set1_epi16(static_cast<short>(first - 1));
  const __m128i zero = _mm_setzero_si128();
  uint64_t none = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i* s = reinterpret_cast<const __m128i*>(states + 16 * q);
    const __m128i low =
        _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(s), below), zero);
    const __m128i high =
        _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(s + 1), below), zero);
    none |= static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_packs_epi16(low, high))))
            << (16 * q);
  }
  return ~none;
#else
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) {
    bits |= static_cast<uint64_t>(states[k] >= first) << k;
  }
  return bits;
#endif
}

// True when the 64 entries from `entries` all equal `value` (winners or
// states); the differences gathered with no branch, which the compiler turns
// into vector operations.
template <typename T>
inline bool allSame(const T* entries, T value) {
  T difference = 0;
  for (int k = 0; k < 64; ++k) {
    difference |= static_cast<T>(entries[k] ^ value);
  }
  return difference == 0;
}

}  // namespace

// The walk of one chunk: the loop's values live in one object whose steps are
// all inlined into run(), so that the compiler keeps them in registers.
// kStates: the chunk's records are the matcher's states, not winners. kGuess:
// the next match is taken to be the next bit before the length of the last one
// is known, and checked after.
template <bool kStates, bool kGuess>
class BlockWalker::ChunkWalk {
 public:
  ChunkWalk(BlockWalker& walker, size_t scanBegin, size_t scanEnd)
      : walker_(walker),
        scanBegin_(scanBegin),
        count_(scanEnd - scanBegin),
        winners_(walker.records_),
        states_(reinterpret_cast<const uint16_t*>(walker.records_)),
        firstWinning_(walker.tables_->matcher().firstWinningState()),
        statePairs_(walker.tables_->statePairs()),
        pairs_(walker.tables_->pairs()),
        stateLengths_(walker.tables_->stateLengths()),
        input_(walker.text_ + scanBegin),
        replaceText_(walker.tables_->replaceText()),
        batch_(walker.callbackBatch_),
        output_(walker.sink_->data()),
        out_(walker.sink_->data() + walker.sink_->used()),
        outEnd_(walker.sink_->data() + walker.sink_->capacity()),
        cursor_(walker.cursor_ - scanBegin),
        group_(cursor_ & ~size_t{63}) {}

  // Walks the chunk to its end, writing gaps and replacements and telling the
  // replacements in order; leaves the walker's cursor after the last match, or
  // at the chunk's end, or, when the output keeps its bytes and is full, at
  // the gap before the match that did not fit.
  [[gnu::always_inline]] void run() {
    while (true) {
      const Stall stall = walkGroups();
      if (stall == Stall::kNone) {
        break;
      }
      if (stall == Stall::kBatch) {
        walker_.tellReplacements(batched_);
        batched_ = 0;
        continue;
      }
      if (walker_.sink_->keeps()) {
        walker_.stopped_ = true;
        break;
      }
      takeMatchThroughFlush();
    }
    walker_.tellReplacements(batched_);
    walker_.sink_->setUsed(static_cast<size_t>(out_ - output_));
    walker_.cursor_ = scanBegin_ + cursor_;
    if constexpr (kGuess) {
      walker_.noteGuesses(matched_, covering_);
    } else {
      walker_.noteUnguessedWalk();
    }
  }

 private:
  // Why walkGroups stopped before the chunk's end: the callback batch has no
  // room for another group, or the output none for the next match.
  enum class Stall { kNone, kBatch, kOutput };

  // The positions go in groups of 64, one bit each for a match there; the
  // bits below the cursor are cleared, and the lowest one left is the next
  // match. The loops make no calls, so that their values stay in registers.
  [[gnu::always_inline]] Stall walkGroups() {
    while (group_ < count_) {
      // A group makes at most 64 replacements; with room for them in the
      // batch, no match needs to look.
      if (batched_ > kCallbackBatch - 64) {
        return Stall::kBatch;
      }
      if (!loaded_) {
        loadGroup();
      }
      if (!takeMatches()) {
        return Stall::kOutput;
      }
      group_ = std::max(group_ + 64, cursor_ & ~size_t{63});
      loaded_ = false;
    }
    return Stall::kNone;
  }

  // The group's matches from the cursor on, and a group that one one-byte
  // search string fills written at once.
  [[gnu::always_inline]] void loadGroup() {
    if constexpr (kStates) {
      bits_ = stateMask(states_ + group_, firstWinning_);
    } else {
      bits_ = matchMask(winners_ + group_);
    }
    if (cursor_ > group_) {
      bits_ &= ~uint64_t{0} << (cursor_ - group_);
    }
    // Records after the chunk's are left from earlier chunks: no match.
    if (count_ - group_ < 64) {
      bits_ &= (uint64_t{1} << (count_ - group_)) - 1;
    }
    loaded_ = true;
    if (bits_ == ~uint64_t{0}) {
      copyWholeGroup();
    }
  }

  // A run of one one-byte search string over the whole group (a run of
  // padding, say) goes out in one piece.
  [[gnu::always_inline]] void copyWholeGroup() {
    const PairInfo pair = matchAt(group_);
    const size_t gap = group_ - cursor_;
    if (pair.searchLength != 1 ||
        out_ + gap + 64 * size_t{pair.replaceLength} > outEnd_) {
      return;
    }
    bool same;
    if constexpr (kStates) {
      same = allSame(states_ + group_, states_[group_]);
    } else {
      same = allSame(winners_ + group_, pair.winner);
    }
    if (!same) {
      return;
    }
    if (gap != 0) {
      copyBytes(out_, input_ + cursor_, gap);
      out_ += gap;
    }
    const uint8_t* const replace = replaceText_ + pair.replaceOffset;
    if (pair.replaceLength == 1) {
      std::memset(out_, replace[0], 64);
      out_ += 64;
    } else {
      for (int k = 0; k < 64; ++k) {
        copyBytes(out_, replace, pair.replaceLength);
        out_ += pair.replaceLength;
      }
    }
    std::fill(batch_ + batched_, batch_ + batched_ + 64, pair.winner);
    batched_ += 64;
    cursor_ = group_ + 64;
    bits_ = 0;
  }

  // The matches of the loaded group, one step each: the gap before the match
  // and its replacement are copied, and the cursor moves past it. False when
  // the output has no room for the next match.
  [[gnu::always_inline]] bool takeMatches() {
    while (bits_ != 0) {
      const size_t position =
          group_ + static_cast<size_t>(__builtin_ctzll(bits_));
      const PairInfo pair = matchAt(position);
      const size_t gap = position - cursor_;
      if (out_ + gap + pair.replaceLength > outEnd_) {
        return false;
      }
      // No branch on an empty gap: the short copy moves a fixed number of
      // bytes whatever the count.
      copyBytes(out_, input_ + cursor_, gap);
      out_ += gap;
      copyBytes(out_, replaceText_ + pair.replaceOffset, pair.replaceLength);
      out_ += pair.replaceLength;
      batch_[batched_++] = pair.winner;
      if constexpr (kGuess) {
        guessPast(position, searchLengthAt(position, pair));
      } else {
        advance(position, searchLengthAt(position, pair));
      }
    }
    return true;
  }

  // The match for which the output had no room: the exact copies fill the
  // output buffer and write it.
  void takeMatchThroughFlush() {
    const size_t position =
        group_ + static_cast<size_t>(__builtin_ctzll(bits_));
    const PairInfo pair = matchAt(position);
    OutputSink& sink = *walker_.sink_;
    sink.setUsed(static_cast<size_t>(out_ - output_));
    sink.append(input_ + cursor_, position - cursor_);
    sink.append(replaceText_ + pair.replaceOffset, pair.replaceLength);
    out_ = output_ + sink.used();
    batch_[batched_++] = pair.winner;
    advance(position, pair.searchLength);
  }

  // After the match at `position`: the cursor moves past it, and the bits
  // below the cursor go. The next match hangs on the length just loaded; the
  // common one-byte match stays a predicted branch (the empty asm keeps the
  // compiler from making it a select) that only drops the lowest bit.
  [[gnu::always_inline]] void advance(size_t position, uint16_t searchLength) {
    if (searchLength == 1) {
      cursor_ = position + 1;
      bits_ &= bits_ - 1;
    } else {
      cursor_ = position + searchLength;
      asm volatile("" : "+r"(cursor_));
      if (cursor_ - group_ >= 64) {
        bits_ = 0;
      } else {
        bits_ &= ~uint64_t{0} << (cursor_ - group_);
      }
    }
  }

  // The same, guessing: the next match is taken to be the next bit, and a
  // branch that the prediction passes over checks that this one does not cover
  // it, so that finding the next match need not wait for the length to load.
  [[gnu::always_inline]] void guessPast(size_t position,
                                        uint16_t searchLength) {
    ++matched_;
    cursor_ = position + searchLength;
    bits_ &= bits_ - 1;
    const size_t covered = cursor_ - group_;
    if (bits_ != 0 && static_cast<size_t>(__builtin_ctzll(bits_)) < covered)
        [[unlikely]] {
      bits_ = covered >= 64 ? 0 : bits_ & (~uint64_t{0} << covered);
      ++covering_;
    }
  }

  // The pair of the match at a position, its table index included. From a
  // state the pair is one load, not two after each other.
  [[gnu::always_inline]] PairInfo matchAt(size_t position) const {
    if constexpr (kStates) {
      return statePairs_[states_[position]];
    } else {
      return pairs_[winners_[position]];
    }
  }

  // The search length of that match. Finding the next match waits for it, so
  // with states it comes from a table small enough to stay in the nearest
  // cache, not from the pair.
  [[gnu::always_inline]] uint16_t searchLengthAt(size_t position,
                                                 const PairInfo& pair) const {
    if constexpr (kStates) {
      return stateLengths_[states_[position]];
    } else {
      return pair.searchLength;
    }
  }

  BlockWalker& walker_;
  const size_t scanBegin_;
  const size_t count_;
  // The matcher's records: winners, or states whose winners stand apart. The
  // last group reads on into the slack, whose bits are dropped.
  const int32_t* const winners_;
  const uint16_t* const states_;
  const uint16_t firstWinning_;
  const PairInfo* const statePairs_;
  const PairInfo* const pairs_;
  const uint16_t* const stateLengths_;
  const uint8_t* const input_;
  const uint8_t* const replaceText_;
  // The callbacks go out in batches, in order, so that no call interrupts the
  // loop.
  int32_t* const batch_;
  size_t batched_ = 0;
  uint8_t* const output_;
  uint8_t* out_;
  uint8_t* const outEnd_;
  // Bytes of the chunk before the cursor are written.
  size_t cursor_;
  size_t group_;
  uint64_t bits_ = 0;
  bool loaded_ = false;  // whether bits_ holds the group's matches
  // Matches made, and how many of them covered the next bit.
  uint64_t matched_ = 0;
  uint64_t covering_ = 0;
};

void BlockWalker::walkRegion(size_t begin, size_t end, size_t decideEnd) {
  const size_t recordEnd = std::min(end, decideEnd);
  const bool states = tables_->matcher().recordsStates();
  // A long region goes in chunks, so that the records stay in the cache
  // between the scan and the walk.
  for (size_t chunk = begin; chunk < recordEnd && !stopped_;
       chunk += chunkSize_) {
    const size_t chunkEnd = std::min(recordEnd, chunk + chunkSize_);
    // A chunk that the last replacement reaches into is still scanned whole:
    // whole chunks take the matcher's fastest path.
    if (cursor_ >= chunkEnd) {
      continue;
    }
    const size_t scanEnd = std::min(end, chunkEnd + tables_->lookAhead());
    if (states) {
      tables_->matcher().scanStatesBackward(
          text_, chunk, scanEnd, chunkEnd,
          reinterpret_cast<uint16_t*>(records_));
      guessNext_ ? walkChunk<true, true>(chunk, chunkEnd)
                 : walkChunk<true, false>(chunk, chunkEnd);
    } else {
      tables_->matcher().scanBackward(text_, chunk, scanEnd, chunkEnd,
                                      records_);
      guessNext_ ? walkChunk<false, true>(chunk, chunkEnd)
                 : walkChunk<false, false>(chunk, chunkEnd);
    }
  }
}

template <bool kStates, bool kGuess>
void BlockWalker::walkChunk(size_t scanBegin, size_t scanEnd) {
  // Bytes between the cursor and the chunk hold no match: write them now, so
  // that the walk counts everything from the chunk's start.
  if (cursor_ < scanBegin && !copyTo(scanBegin)) {
    return;
  }
  ChunkWalk<kStates, kGuess>(*this, scanBegin, scanEnd).run();
}
