// The walk of a small table without the automaton (block_walker.h): the
// literal scanner's filter marks the candidates, each is checked, and the walk
// gives way to the automaton from its cursor where the checks cost more than
// the automaton would, or where matches come more than one in three bytes.

#include <algorithm>

#include "engine/block_walker.h"
#include "engine/walk_copies.h"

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
