// The matcher automaton of the block engine. Built once from the search strings
// in table order, it tells for every position of a stretch of source bytes
// which search string is the longest to start there (A-Z taken as a-z), in one
// right-to-left pass over the stretch.

#ifndef ENGINE_REVERSE_AUTOMATON_H_
#define ENGINE_REVERSE_AUTOMATON_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/aligned_memory.h"
#include "engine/engine.h"
#include "engine/prefix_sieve.h"

// An Aho-Corasick automaton of the reversed, case-folded search strings. Read
// from right to left, the state at a position names the longest search string
// that starts there. Bytes map to classes (A-Z share the class of a-z; bytes no
// search string holds share class 0).
//
// Layouts. The build picks one from the size of the table:
// - columns: when full rows would not stay in a core's cache (over 256 KiB)
//   and the states are at most 65536, 16-bit state numbers stored as one
//   column per class, the winners apart, the states with a winner numbered
//   last; the scan can then record states instead of winners;
// - full rows: a row of 32-bit codes per state (the winner first), for small
//   tables, and for the first states of large ones;
// - sparse: beyond a budget of full rows, the deeper states keep only their
//   children and a fallback link.
// Large tables in full rows whose search strings are all a few bytes long or
// more also get a prefix sieve (prefix_sieve.h): scanBackward then finds the
// winners at the few positions where a search string may start, and leaves to
// the automaton only the stretches where those positions are too many.
// The build orders the keys state by state (by counting, level by level,
// rather than one sort of them all) and takes each fallback from rows already
// written.
class ReverseAutomaton {
 public:
  ReverseAutomaton() = default;
  ~ReverseAutomaton();
  ReverseAutomaton(const ReverseAutomaton&) = delete;
  ReverseAutomaton& operator=(const ReverseAutomaton&) = delete;

  // Builds the automaton from `count` search strings in table order; empty ones
  // never match. Returns false when memory cannot be had (the matcher then
  // matches nothing).
  bool build(const std::string_view* searches, int32_t count);

  // Length of the longest non-empty search string; 0 when there is none.
  int maxSearchLen() const { return maxSearchLen_; }

  // Scans text[begin, end) from its end towards begin, starting afresh at end.
  // For every position p in [begin, recordEnd) sets winners[p - begin] to the
  // table index of the longest search string that starts at p and lies wholly
  // inside text[p, end) (of case-equal ones the lowest index), or to -1 when
  // there is none. The result at p is exact, that is the same as for the whole
  // source, when end - p >= maxSearchLen() or end is the end of the source.
  void scanBackward(const uint8_t* text, size_t begin, size_t end,
                    size_t recordEnd, int32_t* winners) const;

  // The column layout can record the automaton's state at each position in
  // place of the winner: half the bytes, and no winner looked up per byte.
  bool recordsStates() const { return columns_ != nullptr; }
  // As scanBackward, but records the state at each position: a state at or
  // above firstWinningState() has the winner stateWinners()[state], a lower
  // one none. Only when recordsStates().
  void scanStatesBackward(const uint8_t* text, size_t begin, size_t end,
                          size_t recordEnd, uint16_t* states) const;
  uint16_t firstWinningState() const {
    return static_cast<uint16_t>(firstWinningState_);
  }
  const int32_t* stateWinners() const { return stateWinner_; }

  // Number of automaton states, and how many of them keep a full row or a
  // column entry; for tests and benchmarks.
  int64_t stateCount() const { return stateCount_; }
  int64_t denseStateCount() const { return denseCount_; }

  // The full rows of all states together are kept under this many bytes; tests
  // may lower it to force the states with children lists.
  void setDenseBudget(size_t bytes) { denseBudget_ = bytes; }
  // When the column layout is taken: by default only when full rows would not
  // fit in the cache; tests force each way.
  using CompactUse = ColumnUse;
  void setCompactUse(CompactUse use) { compactUse_ = use; }
  // When scanBackward sieves: by default for large tables in full rows whose
  // strings are kSieveKeyMinimum bytes long or more, over stretches of
  // kSieveMinimum positions or more; tests force each way, kAlways over
  // stretches of any length.
  using SieveUse = ::SieveUse;
  void setSieveUse(SieveUse use) { sieveUse_ = use; }
  bool sieves() const { return sieving_; }
  // The sieve's filter kernel, for tests and benchmarks.
  void setSieveVectors(VectorSet cap) { sieve_.setVectors(cap); }

  // The shortest search string for which the sieve pays by default: with
  // shorter keys, most positions of a text pass the filter.
  static constexpr int kSieveKeyMinimum = 4;
  // Stretches shorter than this go to the automaton alone.
  static constexpr size_t kSieveMinimum = 64;
  // After the sieve gives a stretch up to the automaton, this many positions
  // go to the automaton alone before it tries again (none when forced).
  static constexpr uint64_t kSieveRest = uint64_t{512} << 10;

  // Stretches of at least this many positions, and four times the longest
  // search string, are scanned by four interleaved runs: each run's step waits
  // for the load before it, and a short text (a document of a few hundred
  // bytes) spends more on that wait than on the look-ahead the runs read
  // twice.
  static constexpr size_t kChainMinimum = 128;
  // A run of one byte this long or longer (padding, a run of `a`s) takes its
  // positions' winner from the last of them; the automaton reads only the
  // bytes after that one.
  static constexpr size_t kRunMinimum = 1024;
  // A stretch of exactly kFixedChains * kFixedZone positions (the block
  // engine's chunk) is scanned by that many runs over zones of a fixed size.
  // Six runs keep their states in registers; with eight the compiler keeps
  // some on the stack, and each of their steps then waits for a store to be
  // read back (a fifth slower on the dictionary workload).
  static constexpr int kFixedChains = 6;
  static constexpr size_t kFixedZone = 2560;
  // Recording states, a chunk goes to five runs instead: each reads eight
  // bytes of text at once and stores the states of two positions at once,
  // and five runs with their words and pairs are as many as the registers
  // hold.
  static constexpr int kStateChains = 5;
  static_assert(kFixedChains * kFixedZone % (8 * kStateChains) == 0);

  // The layouts the scans are compiled for. kColumns: 16-bit states, a column
  // of stateCount() entries per class. kFull: every state has a full row of
  // 32-bit codes. kSparse: the deeper states keep only their children.
  enum class Layout { kColumns, kFull, kSparse };

 private:
  // A state without a full row: its children are the states childBegin to
  // childBegin + childCount - 1 (sorted by class), and `fallback` takes over
  // for any other class.
  struct SparseState {
    uint32_t fallback;
    int32_t winner;
    uint32_t childBegin;
    uint32_t childCount;
  };
  template <Layout kLayout>
  class Stepper;
  // A trie state while the automaton is built.
  struct BuildState;

  void release();
  // Sets the byte classes from the search strings; returns the length of the
  // longest.
  int takeClasses(const std::string_view* searches, int32_t count);
  // Fills `st` (room for one state per byte of the search strings, plus the
  // root) with the trie of the reversed class strings; returns the number of
  // states, 0 when memory cannot be had.
  uint32_t buildTrie(const std::string_view* searches, int32_t count,
                     BuildState* st) const;
  void takeByteWinners(const BuildState* st, int longest);
  bool buildColumns(BuildState* st, uint32_t stateCount);
  bool buildRows(BuildState* st, uint32_t stateCount);
  uint32_t sparseStep(uint32_t code, uint8_t cls) const;
  // Whether a stretch of `positions` goes to the sieve, or, while the sieve
  // rests, to the automaton alone (counting it off the rest).
  bool sievePays(size_t positions) const;
  // Where text[begin, end) is one byte over and over, every position at least
  // maxSearchLen before end reads the same bytes, and so has the same state and
  // winner as the last of them: returns that position, from which on the
  // stretch needs a scan, or begin when the stretch is no such run or too
  // short for it to pay.
  size_t sharedRunEnd(const uint8_t* text, size_t begin, size_t end,
                      size_t recordEnd) const;
  // The winners of a table of one-byte search strings: each byte's own.
  void scanBytes(const uint8_t* text, size_t begin, size_t recordEnd,
                 int32_t* winners) const;
  bool allocateTable(size_t rowBytes, uint8_t firstClassSlot);

  // Records winners (int32_t) or, with kStates, states (uint16_t), by kChains
  // runs over zones of kZone positions (0: the stretch shared evenly).
  template <Layout kLayout, int kChains, size_t kZone, bool kStates>
  void scanChains(const uint8_t* text, size_t begin, size_t end,
                  size_t recordEnd, void* records) const;
  // Picks the number of runs for a stretch of the given layout.
  template <Layout kLayout, bool kStates>
  void scanLayout(const uint8_t* text, size_t begin, size_t end,
                  size_t recordEnd, void* records) const;

  static constexpr ptrdiff_t kClassMapSize = 256;
  uint8_t classOf_[256] = {};
  int classCount_ = 0;
  uint32_t stride_ = 1;  // entries per full row: the winner, one per class
  int maxSearchLen_ = 0;
  // The class map (each class plus the slot of class 0 in a row) followed by
  // the rows of the full layout or the columns.
  AlignedBuffer table_;
  // A state is named by its code. In the full layout the code of a state with
  // a row is the row's offset in dense_, and the states with children lists
  // follow from sparseBase_ on; in the column layout it is the state's number,
  // its entry of class c at c * stateCount_ + code in columns_. Both point into
  // table_.
  uint32_t* dense_ = nullptr;
  uint32_t sparseBase_ = 0;
  SparseState* sparse_ = nullptr;
  uint8_t* sparseClass_ = nullptr;  // class of the edge into each listed state
  uint16_t* columns_ = nullptr;
  // With columns: where each byte's column starts.
  const uint8_t* entryOf_[256] = {};
  // In the column layout: the winner of each state; those from
  // firstWinningState_ on have one.
  int32_t* stateWinner_ = nullptr;
  uint32_t firstWinningState_ = 0;
  CompactUse compactUse_ = CompactUse::kWhenLarge;
  SieveUse sieveUse_ = SieveUse::kWhenLarge;
  PrefixSieve sieve_;
  bool sieving_ = false;
  size_t sieveMinimum_ = kSieveMinimum;
  uint64_t sieveRest_ = kSieveRest;
  // The positions still to go to the automaton alone. Where the sieve has
  // just given up, the text is such that it will again: and every stretch it
  // tries costs the automaton its rows in the cache as well, which the
  // sieve's filter takes. Only a hint for speed, shared by the threads that
  // scan with the matcher: they read and set it without ordering, and each
  // scan is exact whichever way it goes.
  mutable std::atomic<uint64_t> automatonOnly_{0};
  // The winner of each byte, for tables of one-byte search strings.
  int32_t byteWinner_[256] = {};
  int64_t stateCount_ = 0;
  int64_t denseCount_ = 0;
  size_t denseBudget_ = size_t{8} << 20;
};

#endif  // ENGINE_REVERSE_AUTOMATON_H_
