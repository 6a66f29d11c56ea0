#include "engine/block_walker.h"

#include <algorithm>
#include <cstring>

#include "engine/walk_copies.h"

namespace {

// Candidates closer than maxSearchLen plus this share one region: scanning the
// gap costs less than starting another region.
constexpr size_t kMergeGap = 32;
// Positions per chunk of a long region; more when the look-ahead is long, so
// that the matcher's start-up per chunk stays small.
constexpr size_t kChunk =
    ReverseAutomaton::kFixedChains * ReverseAutomaton::kFixedZone;

}  // namespace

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
