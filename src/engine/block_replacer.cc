// Design note: how the block engine finds the leftmost-longest matches in
// linear time.
//
// The rule. Scanning left to right, at position p the longest search string
// that starts there (A-Z folded to a-z; of case-equal ones the lowest table
// index) is replaced and the scan goes on after it; with none, the byte is
// copied. Call that longest length L(p).
//
// L(p) for every position, in one pass. The matcher (fast_matcher.h) is an
// Aho-Corasick automaton of the reversed, folded search strings. Run from right
// to left, its state after reading the byte at p names the longest reversed
// search string that ends there, which is the longest search string that starts
// at p. The state depends only on the maxSearchLen bytes from p on, so a scan
// may start afresh, at the root, anywhere at or beyond p + maxSearchLen and
// still be exact at p. The walk from left to right then takes the records in
// order, skipping those inside a replaced stretch. Every byte is read at most a
// bounded number of times, whatever the pairs: no position looks at the bytes
// after it one by one, which is where a trie walked from every position, or a
// leftmost-longest automaton that restarts after a match, spends up to
// maxSearchLen steps per byte
// (`a` x 1000 + `b` beside `a`, on a source of `a`s).
//
// Blocks. The input holds a block of source bytes plus maxSearchLen - 1 bytes
// of look-ahead; the block's positions are decided, the look-ahead is moved to
// the front and the next block is read behind it. A match that reaches into the
// look-ahead leaves the cursor there, and the next block starts from it.
// Matches never reach beyond the end of the source, because the last block has
// no look-ahead.
//
// The skip. When the search strings begin with few different bytes, vector
// compares of the first two bytes (candidate_skip.h) find the candidates, the
// only places where a match may start. A candidate c needs the automaton exact
// at c, so a scan over [c, c + maxSearchLen) started at its end; candidates
// closer together than maxSearchLen + 32 share one region, and the matcher
// scans each region once, from its end. Regions never overlap, so this too
// stays linear: the automaton reads each byte at most once, the skip reads it
// once more. Positions inside a region that are not candidates get no record,
// as no search string starts there. When the first bytes are too many for the
// skip, the whole block is one region.
//
// Output. Stretches between matches are copied into the output buffer, or
// written straight from the input when they are long; replacements are copied
// from one block of text that the build lays out. Nothing is allocated after
// build.

#include "engine/block_replacer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Spare bytes after the input and output buffers and after the replacement
// text, so that short copies can move a fixed 16 bytes.
constexpr size_t kSlack = 64;
constexpr size_t kShortCopy = 16;
// Candidates closer than maxSearchLen plus this share one region: scanning the
// gap costs less than starting another region.
constexpr size_t kMergeGap = 32;
constexpr size_t kMinOutput = 4096;

// Copies count bytes; both ends must have kShortCopy bytes of room.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  if (count <= kShortCopy) {
    std::memcpy(to, from, kShortCopy);
  } else {
    std::memcpy(to, from, count);
  }
}

}  // namespace

BlockReplacer::BlockReplacer(int32_t blockSize)
    : blockSize_(std::max(blockSize, 1)) {}

BlockReplacer::~BlockReplacer() {
  release();
}

void BlockReplacer::release() {
  delete[] pairs_;
  delete[] replaceText_;
  delete[] input_;
  delete[] records_;
  delete[] output_;
  pairs_ = nullptr;
  replaceText_ = nullptr;
  input_ = nullptr;
  records_ = nullptr;
  output_ = nullptr;
}

bool BlockReplacer::build(const ReplacePair* pairs, int32_t count) {
  release();
  primed_ = false;
  const int32_t pairCount = std::max(count, 0);
  std::string_view* searches =
      new (std::nothrow) std::string_view[pairCount + 1];
  if (searches == nullptr) {
    return false;
  }
  size_t textSize = 0;
  for (int32_t i = 0; i < pairCount; ++i) {
    searches[i] = pairs[i].search;
    textSize += pairs[i].replace.size();
  }
  const bool built = matcher_.build(searches, pairCount);
  skip_.build(searches, pairCount);
  delete[] searches;
  if (!built) {
    return false;
  }

  pairs_ = new (std::nothrow) PairInfo[pairCount + 1];
  replaceText_ = new (std::nothrow) uint8_t[textSize + kSlack]();
  if (pairs_ == nullptr || replaceText_ == nullptr) {
    release();
    return false;
  }
  uint32_t offset = 0;
  for (int32_t i = 0; i < pairCount; ++i) {
    const std::string_view replace = pairs[i].replace;
    std::memcpy(replaceText_ + offset, replace.data(), replace.size());
    pairs_[i] = PairInfo{offset, static_cast<uint16_t>(replace.size()),
                         static_cast<uint16_t>(pairs[i].search.size())};
    offset += static_cast<uint32_t>(replace.size());
  }

  const size_t maxLen = static_cast<size_t>(matcher_.maxSearchLen());
  lookAhead_ = maxLen > 0 ? maxLen - 1 : 0;
  fillTarget_ = static_cast<size_t>(blockSize_) + lookAhead_;
  inputCapacity_ = fillTarget_ + kSlack;
  recordCapacity_ = fillTarget_;
  outputCapacity_ = std::max(static_cast<size_t>(blockSize_), kMinOutput);
  directWrite_ = outputCapacity_ / 4;
  input_ = new (std::nothrow) uint8_t[inputCapacity_]();
  records_ = new (std::nothrow) MatchRecord[recordCapacity_];
  output_ = new (std::nothrow) uint8_t[outputCapacity_ + kSlack]();
  if (input_ == nullptr || records_ == nullptr || output_ == nullptr) {
    release();
    return false;
  }
  return true;
}

void BlockReplacer::fill(int sourceFd) {
  while (!atEnd_ && dataEnd_ < fillTarget_) {
    const ssize_t got =
        read(sourceFd, input_ + dataEnd_, fillTarget_ - dataEnd_);
    if (got > 0) {
      dataEnd_ += static_cast<size_t>(got);
    } else if (got == 0) {
      atEnd_ = true;
    } else if (errno != EINTR) {
      // A failed read ends the source as its end would; the bytes before it
      // still count.
      atEnd_ = true;
      readFailed_ = true;
    }
  }
}

bool BlockReplacer::prime(int sourceFd) {
  if (input_ == nullptr) {
    return false;
  }
  dataEnd_ = 0;
  cursor_ = 0;
  atEnd_ = false;
  readFailed_ = false;
  fill(sourceFd);
  primed_ = true;
  return dataEnd_ > 0;
}

BlockReplaceResult BlockReplacer::run(int sourceFd, int destFd,
                                      ReplaceCallback onReplace,
                                      void* context) {
  if (!primed_) {
    prime(sourceFd);
  }
  primed_ = false;
  destFd_ = destFd;
  writeFailed_ = false;
  outputUsed_ = 0;
  replacements_ = 0;
  onReplace_ = onReplace;
  context_ = context;
  if (input_ == nullptr) {
    return BlockReplaceResult{0, false, false};
  }
  while (true) {
    // Before the end the input is full, and the look-ahead stays for the next
    // block.
    const size_t blockEnd = atEnd_ ? dataEnd_ : dataEnd_ - lookAhead_;
    processBlock(blockEnd);
    if (atEnd_) {
      break;
    }
    const size_t keep = dataEnd_ - blockEnd;
    std::memmove(input_, input_ + blockEnd, keep);
    cursor_ -= blockEnd;
    dataEnd_ = keep;
    fill(sourceFd);
  }
  flushOutput();
  return BlockReplaceResult{replacements_, readFailed_, writeFailed_};
}

void BlockReplacer::processBlock(size_t blockEnd) {
  if (cursor_ < blockEnd) {
    switch (skip_.mode()) {
      case CandidateSkip::Mode::kNowhere:
        break;
      case CandidateSkip::Mode::kEverywhere:
        processRegion(cursor_, dataEnd_, blockEnd);
        break;
      case CandidateSkip::Mode::kFiltered: {
        const size_t maxLen = static_cast<size_t>(matcher_.maxSearchLen());
        size_t from = cursor_;
        size_t first = 0;
        size_t last = 0;
        while (from < blockEnd &&
               skip_.findRun(input_, from, blockEnd, dataEnd_,
                             maxLen + kMergeGap, &first, &last)) {
          const size_t end = std::min(last + maxLen, dataEnd_);
          processRegion(first, end, blockEnd);
          from = end;
        }
        break;
      }
    }
  }
  if (cursor_ < blockEnd) {
    emitCopy(input_ + cursor_, blockEnd - cursor_);
    cursor_ = blockEnd;
  }
}

void BlockReplacer::processRegion(size_t begin, size_t end, size_t blockEnd) {
  MatchRecord* const recordsEnd = records_ + recordCapacity_;
  const MatchRecord* record =
      matcher_.scanBackward(input_, begin, end, blockEnd, recordsEnd);
  for (; record < recordsEnd; ++record) {
    const size_t position = record->position;
    if (position < cursor_) {
      continue;  // inside the stretch that the last replacement covered
    }
    const PairInfo& pair = pairs_[record->pairIndex];
    if (position > cursor_) {
      emitCopy(input_ + cursor_, position - cursor_);
    }
    emitReplacement(pair);
    ++replacements_;
    if (onReplace_ != nullptr) {
      onReplace_(context_, record->pairIndex);
    }
    cursor_ = position + pair.searchLength;
  }
}

void BlockReplacer::emitCopy(const uint8_t* bytes, size_t count) {
  if (count >= directWrite_) {
    flushOutput();
    writeAll(bytes, count);
    return;
  }
  if (outputUsed_ + count > outputCapacity_) {
    flushOutput();
  }
  copyBytes(output_ + outputUsed_, bytes, count);
  outputUsed_ += count;
}

void BlockReplacer::emitReplacement(const PairInfo& pair) {
  if (outputUsed_ + pair.replaceLength > outputCapacity_) {
    flushOutput();
  }
  copyBytes(output_ + outputUsed_, replaceText_ + pair.replaceOffset,
            pair.replaceLength);
  outputUsed_ += pair.replaceLength;
}

void BlockReplacer::flushOutput() {
  writeAll(output_, outputUsed_);
  outputUsed_ = 0;
}

void BlockReplacer::writeAll(const uint8_t* bytes, size_t count) {
  // After a failed write nothing more is written; the scan still runs to the
  // end so that the count of replacements comes out the same.
  while (count > 0 && !writeFailed_) {
    const ssize_t put = write(destFd_, bytes, count);
    if (put > 0) {
      bytes += put;
      count -= static_cast<size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      writeFailed_ = true;
    }
  }
}
