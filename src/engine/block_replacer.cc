// Design note: how the block engine finds the leftmost-longest matches in
// linear time.
//
// The rule. Scanning left to right, at position p the longest search string
// that starts there (A-Z folded to a-z; of case-equal ones the lowest table
// index) is replaced and the scan goes on after it; with none, the byte is
// copied. Call that search string W(p).
//
// W(p) for every position, in one pass. The matcher (reverse_automaton.h) is an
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
// longest search string) to four, a shorter one to one. A stretch that is one
// byte over and over (padding, a run of `a`s) reads the same bytes from each
// of its positions up to maxSearchLen before its end: they all take the
// winner of the last of them, and the automaton reads only what follows it.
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
// The prefix sieve (prefix_sieve.h). Such a large table is looked up all over
// at nearly every byte, a cache miss each. When its strings are all four bytes
// or longer, a Bloom filter of 256 KiB over their first (up to eight) folded
// bytes marks the candidates eight positions at a time, and each candidate
// walks the small trie of the strings that share its first bytes, found by a
// hash of them: a few cache lines per candidate instead of one per byte. Where
// more than one position in four is a candidate, or the walks compare more
// than eight bytes per position, the rest of the stretch goes to the automaton
// (which, run from the stretch's end, is exact there too), and so do the next
// half a million positions: linear in every case.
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
// Blocks. Block k decides the positions from k * blockSize to (k + 1) *
// blockSize and holds the look-ahead after them (maxSearchLen - 1 bytes, which
// the matcher needs to see past the block; block_source.h). A match that
// reaches into the look-ahead leaves the cursor there, and the next block's
// walk starts from it. Matches never reach beyond the end of the source,
// because the last block has no look-ahead. Long stretches go to the matcher
// in chunks of 15 KiB positions (more for long look-aheads), so that the
// records stay in the cache between the scan and the walk; a chunk that the
// last replacement reaches into is still scanned whole, as whole chunks take
// the matcher's fastest path.
//
// Threads (block_pipeline.h). W(p) depends only on the bytes from p on, so
// any thread can find it for any block; only the choice of matches from left
// to right is sequential, and even that only across a block's start: the walk
// that begins at a block's start and the walk that begins where the last match
// of the block before ended (at most maxSearchLen - 1 bytes later) choose the
// same matches as soon as one of them stands in a gap of the other. So worker
// threads read blocks and walk each from its own start, ahead of its turn,
// into an output buffer of its own; the calling thread takes the blocks in
// order, walks the few bytes from the true entry until the two walks meet
// (usually within a match or two), then writes the block's output from there
// and tells its replacements. Walks that do not meet within a few thousand
// positions (`aa` over a run of `a`s, entered one byte late) leave the rest of
// the block to the calling thread, which walks it in order: still linear. A
// block whose output outgrows its buffer (replacements more than twice as long
// as their matches) is finished the same way. A fixed number of blocks is in
// flight, whatever the size of the source. With one processor the calling
// thread does it all, block by block.
//
// The skip. For the automaton, when the search strings begin with few
// different bytes, vector compares of the first two bytes (candidate_skip.h)
// find the candidates, the only places where a match may start. A candidate c
// needs the automaton exact at c, so a run over [c, c + maxSearchLen) started
// at its end; candidates closer together than maxSearchLen + 32 share one
// region, and the matcher scans each region once, from its end. Regions never
// overlap, so this too stays linear: the automaton reads each byte at most
// once, the skip reads it once more. Positions inside a region that are not
// candidates get no winner, as no search string starts there. When the first
// bytes are too many for the skip, the whole block is one region.
//
// Small tables (literal_scanner.h). A table of at most 32 strings of at most
// 255 bytes is walked without the automaton: a vector filter marks the places
// whose first bytes fit some string (two nibble lookups per byte for each of up
// to three first bytes, the strings in eight buckets), and each mark is checked
// against the strings, longest first, folded eight bytes at a time. The walk
// counts what the failed checks cost; when they cost more than the automaton
// would for the bytes covered (marks at most places, or long strings that
// nearly match again and again), the rest of the block goes to the automaton,
// and the next blocks too, for a while. So this path too stays linear.
//
// One byte for one byte (byte_translator.h). When every search string is one
// byte and so is its replacement, no match overlaps another or changes a
// length: the walk translates the bytes, a vector at a time.
//
// Output. Stretches between matches and replacements are copied into the
// output buffer, which is written when full (a stretch of 64 KiB or more goes
// out from where it stands); replacements come from one block of text that the
// build lays out. A block walked ahead that finds no candidate at all is
// written straight from its input. Nothing is allocated after build.

#include "engine/block_replacer.h"

#include <algorithm>

BlockReplacer::BlockReplacer(int32_t blockSize, int threads)
    : blockSize_(static_cast<size_t>(std::max(blockSize, 1))),
      threads_(std::max(threads, 1)) {}

bool BlockReplacer::build(const ReplacePair* pairs, int32_t count) {
  primed_ = false;
  built_ = tables_.build(pairs, count, BlockSource::kMaxLookAhead + 2);
  // Where memory is short, fewer workers may still fit: only when not even
  // the calling thread's buffers do is the run out of memory.
  bool allocated = false;
  for (int workers = threads_ - 1; built_ && !allocated; workers /= 2) {
    allocated = pipeline_.allocate(tables_, workers, blockSize_);
    if (workers == 0) {
      break;
    }
  }
  built_ = built_ && allocated;
  return built_;
}

bool BlockReplacer::prime(int sourceFd) {
  primed_ = built_ && pipeline_.prime(sourceFd);
  return primed_;
}

BlockReplaceResult BlockReplacer::run(int sourceFd, int destFd,
                                      const ReplaceListener& listener) {
  if (!primed_ && !prime(sourceFd)) {
    return BlockReplaceResult{0, pipeline_.readFailed(), false};
  }
  primed_ = false;
  return pipeline_.run(destFd, listener);
}
