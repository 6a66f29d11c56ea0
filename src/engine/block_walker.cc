#include "engine/block_walker.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/block_source.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kShortCopy = 32;
static_assert(kShortCopy <= OutputSink::kSlack &&
              kShortCopy <= ReplaceTables::kTextSlack);
// Candidates closer than maxSearchLen plus this share one region: scanning the
// gap costs less than starting another region.
constexpr size_t kMergeGap = 32;
// Positions per chunk of a long region; more when the look-ahead is long, so
// that the matcher's start-up per chunk stays small.
constexpr size_t kChunk =
    ReverseAutomaton::kFixedChains * ReverseAutomaton::kFixedZone;
// Output buffers start this far past a page boundary. The processor tells
// whether a load may depend on an earlier store by the low twelve bits of
// their addresses first; when replacements keep the lengths of their search
// strings, the cursor in the input and the end of the output keep the same
// distance, and with both buffers page-aligned each load of the bytes at the
// cursor would wait on the store just made at the same place in its page.
// Half a page apart, they do not meet.
constexpr size_t kPage = 4096;
constexpr size_t kOutputShift = 2048;
// A stretch at least this long goes to the destination from where it stands
// rather than through the buffer.
constexpr size_t kDirectWrite = 64 * 1024;

// Copies count bytes in moves of kShortCopy bytes; both ends must have
// kShortCopy bytes of room past count. Gaps and replacements are mostly
// shorter than one move, and a loop of moves spills no registers, as a call
// would; only long stretches go to memcpy.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  constexpr size_t kLongCopy = 256;
  if (count > kLongCopy) [[unlikely]] {
    std::memcpy(to, from, count);
    return;
  }
  size_t k = 0;
  do {
    std::memcpy(to + k, from + k, kShortCopy);
    k += kShortCopy;
  } while (k < count);
}

// Copies a gap between the matches of a small table: tens of bytes, their
// lengths all over the place, which a loop of moves would mispredict at the
// end of nearly every gap. Four moves go whatever the count (both ends must
// have kWideCopy bytes of room), and only a longer gap takes a call.
constexpr size_t kWideCopy = 128;
static_assert(kWideCopy <= OutputSink::kSlack &&
              kWideCopy <= BlockSource::kSlack);
inline void copyGap(uint8_t* to, const uint8_t* from, size_t count) {
#pragma GCC unroll 4
  for (size_t k = 0; k < kWideCopy; k += kShortCopy) {
    std::memcpy(to + k, from + k, kShortCopy);
  }
  if (count > kWideCopy) [[unlikely]] {
    std::memcpy(to + kWideCopy, from + kWideCopy, count - kWideCopy);
  }
}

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

void Destination::write(const uint8_t* bytes, size_t count) {
  if (staged_ > 0) {
    const size_t n = std::min(kPage - staged_, count);
    std::memcpy(staging_ + staged_, bytes, n);
    staged_ += n;
    bytes += n;
    count -= n;
    if (staged_ < kPage) {
      return;
    }
    writeAll(staging_, kPage);
    staged_ = 0;
  }
  const size_t whole = count / kPage * kPage;
  writeAll(bytes, whole);
  staged_ = count - whole;
  std::memcpy(staging_, bytes + whole, staged_);
}

void Destination::finish() {
  writeAll(staging_, staged_);
  staged_ = 0;
}

void Destination::writeAll(const uint8_t* bytes, size_t count) {
  // After a failed write nothing more is written; the walks still run to the
  // end so that the count of replacements comes out the same.
  while (count > 0 && !failed_) {
    const ssize_t put = ::write(fd_, bytes, count);
    if (put > 0) {
      bytes += put;
      count -= static_cast<size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      failed_ = true;
    }
  }
}

uint8_t* OutputSink::allocateBuffer(size_t capacity) {
  uint8_t* bytes = static_cast<uint8_t*>(::operator new[](
      kOutputShift + capacity + kSlack, std::align_val_t{kPage}, std::nothrow));
  return bytes != nullptr ? bytes + kOutputShift : nullptr;
}

void OutputSink::freeBuffer(uint8_t* buffer) {
  if (buffer != nullptr) {
    ::operator delete[](buffer - kOutputShift, std::align_val_t{kPage});
  }
}

bool OutputSink::flush() {
  if (destination_ == nullptr) {
    return false;
  }
  destination_->write(data_, used_);
  used_ = 0;
  return true;
}

bool OutputSink::append(const uint8_t* bytes, size_t count) {
  if (destination_ == nullptr) {
    if (count > capacity_ - used_) {
      return false;
    }
    std::memcpy(data_ + used_, bytes, count);
    used_ += count;
    return true;
  }
  if (count >= kDirectWrite) {
    flush();
    destination_->write(bytes, count);
    return true;
  }
  while (count > 0) {
    const size_t n = std::min(capacity_ - used_, count);
    std::memcpy(data_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    count -= n;
    if (used_ == capacity_) {
      flush();
    }
  }
  return true;
}

BlockWalker::~BlockWalker() {
  delete[] records_;
}

bool BlockWalker::allocate(const ReplaceTables& tables) {
  tables_ = &tables;
  delete[] records_;
  chunkSize_ = std::max(kChunk, 32 * tables.maxSearchLen());
  records_ = new (std::nothrow) int32_t[chunkSize_ + kRecordSlack]();
  guessNext_ = true;
  walkMatches_ = 0;
  walkCovering_ = 0;
  walksUnguessed_ = 0;
  return records_ != nullptr;
}

size_t BlockWalker::walkFrom(const uint8_t* text, size_t cursor,
                             size_t decideEnd, size_t textEnd, bool* identity) {
  text_ = text;
  textEnd_ = textEnd;
  cursor_ = cursor;
  stopped_ = false;
  if (cursor_ < decideEnd && tables_->translator().usable()) {
    walkTranslated(decideEnd);
    return cursor_;
  }
  if (cursor_ < decideEnd && tables_->literals().usable()) {
    if (!literalsPay_ && ++walksWithoutLiterals_ >= kLiteralRetry) {
      literalsPay_ = true;
    }
    if (literalsPay_ && walkLiterals(decideEnd, &identity)) {
      return cursor_;
    }
  }
  const CandidateSkip& skip = tables_->skip();
  if (cursor_ < decideEnd) {
    switch (skip.mode()) {
      case CandidateSkip::Mode::kNowhere:
        if (identity != nullptr) {
          *identity = true;
          cursor_ = decideEnd;
        }
        break;
      case CandidateSkip::Mode::kEverywhere:
        walkRegion(cursor_, textEnd_, decideEnd);
        break;
      case CandidateSkip::Mode::kFiltered: {
        const size_t maxLen = tables_->maxSearchLen();
        size_t from = cursor_;
        size_t first = 0;
        size_t last = 0;
        bool any = false;
        while (!stopped_ && from < decideEnd &&
               skip.findRun(text_, from, decideEnd, textEnd_,
                            maxLen + kMergeGap, &first, &last)) {
          any = true;
          const size_t end = std::min(last + maxLen, textEnd_);
          walkRegion(first, end, decideEnd);
          from = end;
        }
        if (!any && identity != nullptr) {
          *identity = true;
          cursor_ = decideEnd;
        }
        break;
      }
    }
  }
  if (!stopped_ && cursor_ < decideEnd) {
    copyTo(decideEnd);
  }
  return cursor_;
}

// The literal walk of one stretch: the loop's values, the output pointer
// among them, live in one object whose steps are inlined into run(), so that
// the compiler keeps them in registers; the sink learns of the output before
// anything else may look at it.
class BlockWalker::LiteralWalk {
 public:
  enum class End { kDone, kStopped, kTooCostly };

  explicit LiteralWalk(BlockWalker& walker)
      : walker_(walker),
        literals_(walker.tables_->literals()),
        pairs_(walker.tables_->pairs()),
        replaceText_(walker.tables_->replaceText()),
        text_(walker.text_),
        textEnd_(walker.textEnd_),
        start_(walker.cursor_),
        cursor_(walker.cursor_),
        out_(walker.sink_->data() + walker.sink_->used()),
        outEnd_(walker.sink_->data() + walker.sink_->capacity()),
        telling_(walker.onBatch_ != nullptr) {}

  // Walks to decideEnd, or stops where the output is full, or gives up where
  // the checks cost too much; leaves the walker's cursor where it ended.
  End run(size_t decideEnd) {
    End end = End::kDone;
    for (size_t from = cursor_; from < decideEnd && end == End::kDone;) {
      const size_t count = std::min(decideEnd - from, kMarkWords * 64);
      literals_.mark(text_, from, count, words_);
      for (size_t w = 0; w * 64 < count && end == End::kDone; ++w) {
        end = takeGroup(from + w * 64, words_[w]);
      }
      from = std::max(from + count, cursor_);
    }
    walker_.sink_->setUsed(static_cast<size_t>(out_ - walker_.sink_->data()));
    walker_.cursor_ = cursor_;
    if (telling_) {
      walker_.tellReplacements(batched_);
    } else {
      walker_.replacements_ += static_cast<int64_t>(matches_);
    }
    return end;
  }

  bool matched() const { return matches_ > 0; }

 private:
  // The candidates of one group of 64 positions, each checked and, when a
  // string starts there, replaced.
  [[gnu::always_inline]] End takeGroup(size_t group, uint64_t bits) {
    // Candidates inside the last match drop out.
    bits = dropBefore(bits, group);
    while (bits != 0) {
      const size_t position =
          group + static_cast<size_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      const int32_t winner =
          literals_.check(text_, position, textEnd_, &compared_);
      if (winner < 0) {
        // More failed checks than an automaton's steps would cost: dense
        // candidates, or long strings that nearly match again and again. A
        // match costs no more than the bytes it covers.
        const uint64_t covered = position - start_;
        if (++checks_ > covered / 8 + 1024 || compared_ > 4 * covered + 8192) {
          return End::kTooCostly;
        }
        continue;
      }
      const PairInfo pair = pairs_[winner];
      if (!emit(position, pair)) {
        return End::kStopped;
      }
      ++matches_;
      if (telling_) {
        walker_.callbackBatch_[batched_++] = winner;
        if (batched_ == kCallbackBatch) {
          walker_.tellReplacements(batched_);
          batched_ = 0;
        }
      }
      cursor_ = position + pair.searchLength;
      // Matches more than one in three bytes: the automaton's walk, which
      // takes a run of one-byte matches a group at a time, costs less.
      if (matches_ > (cursor_ - start_) / 3 + 1024) {
        return End::kTooCostly;
      }
      bits = dropBefore(bits, group);
    }
    return End::kDone;
  }

  [[gnu::always_inline]] uint64_t dropBefore(uint64_t bits,
                                             size_t group) const {
    if (cursor_ <= group) {
      return bits;
    }
    return cursor_ - group >= 64 ? 0
                                 : bits & (~uint64_t{0} << (cursor_ - group));
  }

  // Writes the gap before the match and its replacement; false when the
  // output keeps its bytes and has no room.
  [[gnu::always_inline]] bool emit(size_t position, const PairInfo& pair) {
    const size_t gap = position - cursor_;
    if (out_ + gap + pair.replaceLength <= outEnd_) {
      // Both are mostly short: moves of a fixed size, no calls.
      copyGap(out_, text_ + cursor_, gap);
      out_ += gap;
      copyBytes(out_, replaceText_ + pair.replaceOffset, pair.replaceLength);
      out_ += pair.replaceLength;
      return true;
    }
    OutputSink& sink = *walker_.sink_;
    sink.setUsed(static_cast<size_t>(out_ - sink.data()));
    if (sink.keeps()) {
      walker_.stopped_ = true;
      return false;
    }
    sink.append(text_ + cursor_, gap);
    sink.append(replaceText_ + pair.replaceOffset, pair.replaceLength);
    out_ = sink.data() + sink.used();
    return true;
  }

  BlockWalker& walker_;
  const LiteralScanner& literals_;
  const PairInfo* const pairs_;
  const uint8_t* const replaceText_;
  const uint8_t* const text_;
  const size_t textEnd_;
  const size_t start_;
  size_t cursor_;
  uint8_t* out_;
  uint8_t* const outEnd_;
  // Without a listener the replacements are only counted.
  const bool telling_;
  size_t batched_ = 0;
  uint64_t matches_ = 0;
  uint64_t checks_ = 0;
  uint64_t compared_ = 0;
  uint64_t words_[kMarkWords];
};

bool BlockWalker::walkLiterals(size_t decideEnd, bool** identity) {
  LiteralWalk walk(*this);
  switch (walk.run(decideEnd)) {
    case LiteralWalk::End::kTooCostly:
      literalsPay_ = false;
      walksWithoutLiterals_ = 0;
      if (walk.matched()) {
        // The output is no longer the text, whatever the rest holds.
        *identity = nullptr;
      }
      return false;
    case LiteralWalk::End::kStopped:
      return true;
    case LiteralWalk::End::kDone:
      break;
  }
  if (!walk.matched() && *identity != nullptr) {
    // Nothing was written: the output is the text itself.
    **identity = true;
    cursor_ = decideEnd;
    return true;
  }
  if (cursor_ < decideEnd) {
    copyTo(decideEnd);
  }
  return true;
}

int32_t BlockWalker::lastTranslated(const uint8_t* text, size_t count) const {
  const ByteTranslator& translator = tables_->translator();
  for (size_t i = count; i > 0; --i) {
    if (translator.matches()[text[i - 1]]) {
      return translator.winners()[text[i - 1]];
    }
  }
  return -1;
}

void BlockWalker::walkTranslated(size_t decideEnd) {
  const ByteTranslator& translator = tables_->translator();
  const bool telling = onBatch_ != nullptr;
  while (cursor_ < decideEnd) {
    size_t room = sink_->capacity() - sink_->used();
    if (room == 0) {
      if (!sink_->flush()) {
        stopped_ = true;
        return;
      }
      room = sink_->capacity();
    }
    uint8_t* const out = sink_->data() + sink_->used();
    size_t count = std::min(decideEnd - cursor_, room);
    if (telling && onCount_ != nullptr && !everyOne_(context_)) {
      // Only the count and the last: a stretch goes out without a look at
      // each replacement.
      count = std::min(count, kCountedStretch);
      const uint64_t replaced =
          translator.translate(text_ + cursor_, out, count);
      if (replaced > 0) {
        onCount_(context_, static_cast<int64_t>(replaced),
                 lastTranslated(text_ + cursor_, count));
      }
      replacements_ += static_cast<int64_t>(replaced);
    } else if (telling) {
      // The replacements are told in order, a batch at a time.
      size_t told = 0;
      count = translator.translateTelling(
          text_ + cursor_, out, count, callbackBatch_, kCallbackBatch, &told);
      tellReplacements(told);
    } else {
      replacements_ += static_cast<int64_t>(
          translator.translate(text_ + cursor_, out, count));
    }
    sink_->setUsed(sink_->used() + count);
    cursor_ += count;
  }
}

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

bool BlockWalker::copyTo(size_t end) {
  if (!sink_->append(text_ + cursor_, end - cursor_)) {
    stopped_ = true;
    return false;
  }
  cursor_ = end;
  return true;
}

void BlockWalker::tellReplacements(size_t count) {
  replacements_ += static_cast<int64_t>(count);
  if (onBatch_ != nullptr && count > 0) {
    onBatch_(context_, callbackBatch_, static_cast<int32_t>(count));
  }
}

void BlockWalker::noteGuesses(uint64_t matched, uint64_t covering) {
  // Guessing pays while few matches cover the next one. The last few thousand
  // guesses decide for the chunks that follow.
  walkMatches_ += matched;
  walkCovering_ += covering;
  if (walkMatches_ >= kGuessWindow) {
    guessNext_ = walkCovering_ * 4 < walkMatches_;
    walkMatches_ = 0;
    walkCovering_ = 0;
  }
}

void BlockWalker::noteUnguessedWalk() {
  // After a while without guessing, the walk guesses again to see whether the
  // source has changed.
  if (++walksUnguessed_ >= kUnguessedWalks) {
    guessNext_ = true;
    walksUnguessed_ = 0;
  }
}
