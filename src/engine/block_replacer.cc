// Design note: how the block engine finds the leftmost-longest matches in
// linear time.
//
// The rule. Scanning left to right, at position p the longest search string
// that starts there (A-Z folded to a-z; of case-equal ones the lowest table
// index) is replaced and the scan goes on after it; with none, the byte is
// copied. Call that search string W(p).
//
// W(p) for every position, in one pass. The matcher (fast_matcher.h) is an
// Aho-Corasick automaton of the reversed, folded search strings. Run from right
// to left, its state after reading the byte at p names the longest reversed
// search string that ends there, which is the longest search string that starts
// at p. The state depends only on the maxSearchLen bytes from p on, so a run
// may start afresh, at the root, anywhere at or beyond p + maxSearchLen and
// still be exact at p. That is what makes the work linear whatever the pairs:
// no position looks at the bytes after it one by one, which is where a trie
// walked from every position, or a leftmost-longest automaton that restarts
// after a match, spends up to maxSearchLen steps per byte (`a` x 1000 + `b`
// beside `a`, on a source of `a`s). The matcher writes W(p) for a stretch of
// positions into an array; several runs over parts of the stretch go in step,
// so that their table lookups overlap in time: a whole chunk goes to six runs
// over zones of 2560 positions (five when it records states, each storing two
// positions at once), a stretch of at least 1024 positions (and 16 times the
// longest search string) to four, a shorter one to one.
//
// The matcher's layout follows the size of its table. Full rows of 32-bit codes
// while they take at most 256 KiB, which stays in a core's cache; beyond that,
// when the states are at most 65536, a column of 16-bit entries per byte class:
// half the bytes, and the scan then records the 16-bit state at each position
// instead of the winner, no winner looked up per byte; the states with a winner
// are numbered last, so that one compare tells a match and only the matches
// look up their pair. Larger tables keep full rows for the first states,
// breadth first, within 8 MiB, and children lists for the deeper ones.
//
// The walk. From left to right the walk takes the positions with a winner in
// order, skipping those inside the stretch that the last replacement covered.
// It goes through the array in groups of 64 positions, one bit each, so that
// finding the next match is bit arithmetic rather than a chain of loads; after
// a one-byte match (the common case in dense sources) it only drops the lowest
// bit, and a group that one one-byte search string fills (a run of padding)
// goes out in one piece. The callbacks are gathered and told in order, 256 at a
// time, so that no call interrupts the loop.
//
// Blocks. The input holds the look-ahead kept from the last block (the last
// maxSearchLen - 1 bytes, which the matcher needs to see past the block) and
// then a block read behind it, page-aligned in memory and in the file. The
// block's positions are decided, the look-ahead moves down before the next
// read. A match that reaches into the look-ahead leaves the cursor there, and
// the next block starts from it. Matches never reach beyond the end of the
// source, because the last block has no look-ahead. Long stretches go to the
// matcher in chunks of 15 KiB positions (more for long look-aheads), so that
// the winners stay in the cache between the scan and the walk; a chunk that the
// last replacement reaches into is still scanned whole, as whole chunks take
// the matcher's fastest path.
//
// The skip. When the search strings begin with few different bytes, vector
// compares of the first two bytes (candidate_skip.h) find the candidates, the
// only places where a match may start. A candidate c needs the automaton exact
// at c, so a run over [c, c + maxSearchLen) started at its end; candidates
// closer together than maxSearchLen + 32 share one region, and the matcher
// scans each region once, from its end. Regions never overlap, so this too
// stays linear: the automaton reads each byte at most once, the skip reads it
// once more. Positions inside a region that are not candidates get no winner,
// as no search string starts there. When the first bytes are too many for the
// skip, the whole block is one region.
//
// Output. Stretches between matches and replacements are copied into the
// output buffer, which is written only when full (so every write but the last
// is of one aligned size); replacements come from one block of text that the
// build lays out. Nothing is allocated after build.

#include "engine/block_replacer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The look-ahead kept from one block to the next sits just before this offset,
// where the reads begin; at least the longest look-ahead (1022 bytes), and a
// page so that the reads land page-aligned.
constexpr size_t kInputPrefix = 4096;
constexpr size_t kAlign = 4096;
// Spare bytes after the buffers and the replacement text, so that short copies
// can move a fixed 32 bytes and the skip's vectors can read a little past the
// data.
constexpr size_t kSlack = 64;
constexpr size_t kShortCopy = 32;
// Candidates closer than maxSearchLen plus this share one region: scanning the
// gap costs less than starting another region.
constexpr size_t kMergeGap = 32;
constexpr size_t kMinOutput = 4096;
// The output buffer starts this far past a page boundary. The processor tells
// whether a load may depend on an earlier store by the low twelve bits of
// their addresses first; when replacements keep the lengths of their search
// strings, the cursor in the input and the end of the output keep the same
// distance, and with both buffers page-aligned each load of the bytes at the
// cursor would wait on the store just made at the same place in its page.
// Half a page apart, they do not meet.
constexpr size_t kOutputShift = 2048;
// Positions per chunk of a long region; more when the look-ahead is long, so
// that the matcher's start-up per chunk stays small.
constexpr size_t kChunk = FastMatcher::kFixedChains * FastMatcher::kFixedZone;

uint8_t* allocateAligned(size_t size) {
  uint8_t* bytes = static_cast<uint8_t*>(
      ::operator new[](size, std::align_val_t{kAlign}, std::nothrow));
  if (bytes != nullptr) {
    std::memset(bytes, 0, size);
  }
  return bytes;
}

void freeAligned(uint8_t* bytes) {
  ::operator delete[](bytes, std::align_val_t{kAlign});
}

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
// states); vector compares, with no branch until the end.
template <typename T>
inline bool allSame(const T* entries, T value) {
  bool same = true;
  for (int k = 0; k < 64; ++k) {
    same &= entries[k] == value;
  }
  return same;
}

}  // namespace

BlockReplacer::BlockReplacer(int32_t blockSize)
    : blockSize_(std::max(blockSize, 1)) {}

BlockReplacer::~BlockReplacer() {
  release();
}

void BlockReplacer::release() {
  delete[] pairs_;
  delete[] statePairs_;
  delete[] stateLengths_;
  delete[] replaceText_;
  freeAligned(input_);
  delete[] winners_;
  if (output_ != nullptr) {
    freeAligned(output_ - kOutputShift);
  }
  pairs_ = nullptr;
  statePairs_ = nullptr;
  stateLengths_ = nullptr;
  replaceText_ = nullptr;
  input_ = nullptr;
  winners_ = nullptr;
  output_ = nullptr;
}

bool BlockReplacer::build(const ReplacePair* pairs, int32_t count) {
  release();
  primed_ = false;
  const int32_t pairCount = std::max(count, 0);
  if (!buildSearch(pairs, pairCount) || !buildPairs(pairs, pairCount) ||
      !buildStatePairs() || !allocateBuffers()) {
    release();
    return false;
  }
  return true;
}

bool BlockReplacer::buildSearch(const ReplacePair* pairs, int32_t count) {
  std::unique_ptr<std::string_view[]> searches(
      new (std::nothrow) std::string_view[count + 1]);
  if (!searches) {
    return false;
  }
  // The pair table keeps strings under 1024 bytes; longer ones than the input's
  // look-ahead prefix or the 16-bit lengths hold are refused.
  for (int32_t i = 0; i < count; ++i) {
    searches[i] = pairs[i].search;
    if (pairs[i].search.size() >= kInputPrefix ||
        pairs[i].replace.size() > UINT16_MAX) {
      return false;
    }
  }
  skip_.build(searches.get(), count);
  return matcher_.build(searches.get(), count);
}

bool BlockReplacer::buildPairs(const ReplacePair* pairs, int32_t count) {
  size_t textSize = 0;
  for (int32_t i = 0; i < count; ++i) {
    textSize += pairs[i].replace.size();
  }
  if (textSize > UINT32_MAX) {
    return false;
  }
  pairs_ = new (std::nothrow) PairInfo[count + 1];
  replaceText_ = new (std::nothrow) uint8_t[textSize + kSlack]();
  if (pairs_ == nullptr || replaceText_ == nullptr) {
    return false;
  }
  uint32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view replace = pairs[i].replace;
    std::memcpy(replaceText_ + offset, replace.data(), replace.size());
    pairs_[i] = PairInfo{offset, static_cast<uint16_t>(replace.size()),
                         static_cast<uint16_t>(pairs[i].search.size()), i};
    offset += static_cast<uint32_t>(replace.size());
  }
  return true;
}

bool BlockReplacer::buildStatePairs() {
  // With states recorded, each state with a winner keeps its pair's lengths,
  // one load from the state.
  if (!matcher_.recordsStates()) {
    return true;
  }
  const uint32_t first = matcher_.firstWinningState();
  const uint32_t count = static_cast<uint32_t>(matcher_.stateCount());
  statePairs_ = new (std::nothrow) PairInfo[count];
  stateLengths_ = new (std::nothrow) uint16_t[count];
  if (statePairs_ == nullptr || stateLengths_ == nullptr) {
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    statePairs_[k] = k < first ? PairInfo{0, 0, 0, -1}
                               : pairs_[matcher_.stateWinners()[k]];
    stateLengths_[k] = statePairs_[k].searchLength;
  }
  return true;
}

bool BlockReplacer::allocateBuffers() {
  const size_t maxLen = static_cast<size_t>(matcher_.maxSearchLen());
  lookAhead_ = maxLen > 0 ? maxLen - 1 : 0;
  // With blocks shorter than the look-ahead, a fill reads on until the block
  // holds a position to decide; hence the extra room after the block.
  inputCapacity_ =
      kInputPrefix + static_cast<size_t>(blockSize_) + lookAhead_ + kSlack;
  chunkSize_ = std::max(kChunk, 32 * maxLen);
  outputCapacity_ = std::max(static_cast<size_t>(blockSize_), kMinOutput);
  input_ = allocateAligned(inputCapacity_);
  winners_ = new (std::nothrow) int32_t[chunkSize_ + kWinnerSlack]();
  output_ = allocateAligned(kOutputShift + outputCapacity_ + kSlack);
  if (output_ != nullptr) {
    output_ += kOutputShift;
  }
  return input_ != nullptr && winners_ != nullptr && output_ != nullptr;
}

void BlockReplacer::fill(int sourceFd) {
  // A block's reads ask for blockSize bytes from kInputPrefix on (and more
  // only while the input holds no position that the block could decide).
  const size_t kept = kInputPrefix - dataStart_;
  const size_t want =
      std::max(static_cast<size_t>(blockSize_),
               lookAhead_ + 1 > kept ? lookAhead_ + 1 - kept : 0);
  const size_t target = kInputPrefix + want;
  while (!atEnd_ && dataEnd_ < target) {
    const ssize_t got = read(sourceFd, input_ + dataEnd_, target - dataEnd_);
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
  dataStart_ = kInputPrefix;
  dataEnd_ = kInputPrefix;
  cursor_ = kInputPrefix;
  atEnd_ = false;
  readFailed_ = false;
  fill(sourceFd);
  primed_ = true;
  return dataEnd_ > dataStart_;
}

BlockReplaceResult BlockReplacer::runBatched(int sourceFd, int destFd,
                                             ReplaceBatchCallback onBatch,
                                             void* context) {
  onBatch_ = onBatch;
  context_ = context;
  if (!primed_) {
    prime(sourceFd);
  }
  primed_ = false;
  destFd_ = destFd;
  writeFailed_ = false;
  outputUsed_ = 0;
  replacements_ = 0;
  guessNext_ = true;
  walkMatches_ = 0;
  walkCovering_ = 0;
  walksUnguessed_ = 0;
  if (input_ == nullptr) {
    return BlockReplaceResult{0, false, false};
  }
  while (true) {
    // Before the end the look-ahead stays for the next block.
    const size_t blockEnd = atEnd_ ? dataEnd_ : dataEnd_ - lookAhead_;
    processBlock(blockEnd);
    if (atEnd_) {
      break;
    }
    const size_t keep = dataEnd_ - blockEnd;
    std::memmove(input_ + kInputPrefix - keep, input_ + blockEnd, keep);
    cursor_ = cursor_ - blockEnd + kInputPrefix - keep;
    dataStart_ = kInputPrefix - keep;
    dataEnd_ = kInputPrefix;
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
    emitBytes(input_ + cursor_, blockEnd - cursor_);
    cursor_ = blockEnd;
  }
}

void BlockReplacer::processRegion(size_t begin, size_t end, size_t blockEnd) {
  const size_t recordEnd = std::min(end, blockEnd);
  // A long region goes in chunks, so that the winners stay in the cache between
  // the scan and the walk.
  for (size_t chunk = begin; chunk < recordEnd; chunk += chunkSize_) {
    const size_t chunkEnd = std::min(recordEnd, chunk + chunkSize_);
    // A chunk that the last replacement reaches into is still scanned whole:
    // whole chunks take the matcher's fastest path.
    const size_t scanBegin = chunk;
    if (cursor_ >= chunkEnd) {
      continue;
    }
    const size_t scanEnd = std::min(end, chunkEnd + lookAhead_);
    if (matcher_.recordsStates()) {
      matcher_.scanStatesBackward(input_, scanBegin, scanEnd, chunkEnd,
                                  reinterpret_cast<uint16_t*>(winners_));
      guessNext_ ? walk<true, true>(scanBegin, chunkEnd)
                 : walk<true, false>(scanBegin, chunkEnd);
    } else {
      matcher_.scanBackward(input_, scanBegin, scanEnd, chunkEnd, winners_);
      guessNext_ ? walk<false, true>(scanBegin, chunkEnd)
                 : walk<false, false>(scanBegin, chunkEnd);
    }
  }
}

// The walk of one chunk: the loop's values live in one object whose steps are
// all inlined into run(), so that the compiler keeps them in registers.
// kStates: the chunk's records are the matcher's states, not winners. kGuess:
// the next match is taken to be the next bit before the length of the last one
// is known, and checked after.
template <bool kStates, bool kGuess>
class BlockReplacer::ChunkWalk {
 public:
  ChunkWalk(BlockReplacer& replacer, size_t scanBegin, size_t scanEnd)
      : replacer_(replacer),
        scanBegin_(scanBegin),
        count_(scanEnd - scanBegin),
        winners_(replacer.winners_),
        states_(reinterpret_cast<const uint16_t*>(replacer.winners_)),
        firstWinning_(replacer.matcher_.firstWinningState()),
        statePairs_(replacer.statePairs_),
        pairs_(replacer.pairs_),
        stateLengths_(replacer.stateLengths_),
        input_(replacer.input_ + scanBegin),
        replaceText_(replacer.replaceText_),
        batch_(replacer.callbackBatch_),
        output_(replacer.output_),
        out_(replacer.output_ + replacer.outputUsed_),
        outEnd_(replacer.output_ + replacer.outputCapacity_),
        cursor_(replacer.cursor_ - scanBegin),
        group_(cursor_ & ~size_t{63}) {}

  // Walks the chunk to its end, writing gaps and replacements and telling the
  // replacements in order; leaves the replacer's cursor after the last match,
  // or at the chunk's end.
  [[gnu::always_inline]] void run() {
    while (true) {
      const Stall stall = walkGroups();
      if (stall == Stall::kNone) {
        break;
      }
      if (stall == Stall::kBatch) {
        replacer_.tellReplacements(batched_);
        batched_ = 0;
        continue;
      }
      takeMatchThroughFlush();
    }
    replacer_.tellReplacements(batched_);
    replacer_.outputUsed_ = static_cast<size_t>(out_ - output_);
    replacer_.cursor_ = scanBegin_ + cursor_;
    if constexpr (kGuess) {
      replacer_.noteGuesses(matched_, covering_);
    } else {
      replacer_.noteUnguessedWalk();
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
    replacer_.outputUsed_ = static_cast<size_t>(out_ - output_);
    replacer_.emitBytes(input_ + cursor_, position - cursor_);
    replacer_.emitBytes(replaceText_ + pair.replaceOffset, pair.replaceLength);
    out_ = output_ + replacer_.outputUsed_;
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

  BlockReplacer& replacer_;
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

template <bool kStates, bool kGuess>
void BlockReplacer::walk(size_t scanBegin, size_t scanEnd) {
  // Bytes between the cursor and the chunk hold no match: write them now, so
  // that the walk counts everything from the chunk's start.
  if (cursor_ < scanBegin) {
    emitBytes(input_ + cursor_, scanBegin - cursor_);
    cursor_ = scanBegin;
  }
  ChunkWalk<kStates, kGuess>(*this, scanBegin, scanEnd).run();
}

void BlockReplacer::noteGuesses(uint64_t matched, uint64_t covering) {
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

void BlockReplacer::noteUnguessedWalk() {
  // After a while without guessing, the walk guesses again to see whether the
  // source has changed.
  if (++walksUnguessed_ >= kUnguessedWalks) {
    guessNext_ = true;
    walksUnguessed_ = 0;
  }
}

void BlockReplacer::tellReplacements(size_t count) {
  replacements_ += static_cast<int64_t>(count);
  if (onBatch_ != nullptr && count > 0) {
    onBatch_(context_, callbackBatch_, static_cast<int32_t>(count));
  }
}

void BlockReplacer::emitBytes(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const size_t room = outputCapacity_ - outputUsed_;
    const size_t n = std::min(room, count);
    std::memcpy(output_ + outputUsed_, bytes, n);
    outputUsed_ += n;
    bytes += n;
    count -= n;
    if (outputUsed_ == outputCapacity_) {
      flushOutput();
    }
  }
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
