#include "engine/reverse_automaton.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "base/fold_ascii.h"
#include "engine/load_little.h"

namespace {

// Full rows larger than this would not stay in a core's cache; the column
// layout is half their size.
constexpr uint64_t kCompactAbove = 256 * 1024;

// One search string while the automaton is built: its reversed class string
// sits at `offset` in the shared class text.
struct Key {
  uint32_t offset;
  uint32_t length;
  int32_t index;
  // While the keys of one state are ordered: 0 when the key ends at its depth,
  // else its class there plus one.
  uint32_t digit;
};

// Orders the `count` keys from `keys`, which share their first `depth`
// classes, by their class at `depth`, keys that end there first, each group in
// its given order (so in table order, as the keys start out). Small groups go
// by insertion; large ones by counting, through `scratch`.
void orderKeys(Key* keys, uint32_t count, uint32_t depth,
               const uint8_t* classText, Key* scratch) {
  for (uint32_t i = 0; i < count; ++i) {
    Key& key = keys[i];
    key.digit =
        key.length == depth ? 0 : uint32_t{classText[key.offset + depth]} + 1;
  }
  constexpr uint32_t kInsertionMost = 24;
  if (count <= kInsertionMost) {
    for (uint32_t i = 1; i < count; ++i) {
      const Key key = keys[i];
      uint32_t j = i;
      while (j > 0 && keys[j - 1].digit > key.digit) {
        keys[j] = keys[j - 1];
        --j;
      }
      keys[j] = key;
    }
    return;
  }
  uint32_t start[258] = {};
  for (uint32_t i = 0; i < count; ++i) {
    ++start[keys[i].digit + 1];
  }
  for (int d = 1; d < 258; ++d) {
    start[d] += start[d - 1];
  }
  for (uint32_t i = 0; i < count; ++i) {
    scratch[start[keys[i].digit]++] = keys[i];
  }
  std::memcpy(keys, scratch, count * sizeof(Key));
}

}  // namespace

// The keys from lo to hi - 1 all begin with the state's string; the trie is
// built level by level from the sorted keys, so states are numbered breadth
// first and the children of a state stand together, sorted by class.
struct ReverseAutomaton::BuildState {
  uint32_t lo;
  uint32_t hi;
  uint32_t parent;
  uint32_t childBegin;
  uint32_t childCount;
  uint32_t fallback;
  int32_t winner;
  uint16_t depth;
  uint8_t cls;
};

ReverseAutomaton::~ReverseAutomaton() {
  release();
}

void ReverseAutomaton::release() {
  table_.release();
  delete[] sparse_;
  delete[] sparseClass_;
  delete[] stateWinner_;
  stateWinner_ = nullptr;
  firstWinningState_ = 0;
  dense_ = nullptr;
  columns_ = nullptr;
  sparse_ = nullptr;
  sparseClass_ = nullptr;
  stateCount_ = 0;
  denseCount_ = 0;
  maxSearchLen_ = 0;
  sparseBase_ = 0;
  sieve_.clear();
  sieving_ = false;
}

bool ReverseAutomaton::allocateTable(size_t rowBytes, uint8_t firstClassSlot) {
  table_ = AlignedBuffer::allocateTable(kClassMapSize + rowBytes);
  if (!table_) {
    return false;
  }
  for (int b = 0; b < 256; ++b) {
    table_.get()[b] = static_cast<uint8_t>(classOf_[b] + firstClassSlot);
  }
  return true;
}

bool ReverseAutomaton::build(const std::string_view* searches, int32_t count) {
  release();
  const int longest = takeClasses(searches, count);
  size_t total = 0;
  size_t shortest = SIZE_MAX;
  for (int32_t i = 0; i < count; ++i) {
    total += searches[i].size();
    if (!searches[i].empty()) {
      shortest = std::min(shortest, searches[i].size());
    }
  }
  std::unique_ptr<BuildState[]> states = allocateArray<BuildState>(total + 1);
  if (!states) {
    return false;
  }
  const uint32_t stateCount = buildTrie(searches, count, states.get());
  if (stateCount == 0) {
    return false;
  }
  takeByteWinners(states.get(), longest);
  // The column layout when full rows would not stay in the cache and the
  // state numbers fit in 16 bits; full rows, as many as the budget allows,
  // otherwise.
  const uint64_t fullBytes = uint64_t{stateCount} * stride_ * sizeof(uint32_t);
  const bool compactPays =
      compactUse_ == CompactUse::kAlways ||
      (compactUse_ == CompactUse::kWhenLarge && fullBytes > kCompactAbove);
  uint32_t shift = 1;
  while ((1u << shift) < static_cast<uint32_t>(classCount_)) {
    ++shift;
  }
  const bool built =
      compactPays && stateCount <= 65536 &&
              (uint64_t{stateCount} << shift) * sizeof(uint16_t) <= denseBudget_
          ? buildColumns(states.get(), stateCount)
          : buildRows(states.get(), stateCount);
  // The sieve for large tables that the automaton would look up all over at
  // every byte, when their keys are long enough to be rare in a text.
  const bool sieve = sieveUse_ == SieveUse::kAlways ||
                     (sieveUse_ == SieveUse::kWhenLarge &&
                      columns_ == nullptr && fullBytes > kCompactAbove &&
                      shortest >= static_cast<size_t>(kSieveKeyMinimum));
  if (!built || (sieve && !sieve_.build(searches, count))) {
    release();
    return false;
  }
  sieving_ = sieve_.usable();
  sieveMinimum_ = sieveUse_ == SieveUse::kAlways ? 1 : kSieveMinimum;
  sieveRest_ = sieveUse_ == SieveUse::kAlways ? 0 : kSieveRest;
  automatonOnly_.store(0, std::memory_order_relaxed);
  stateCount_ = stateCount;
  maxSearchLen_ = longest;
  return true;
}

int ReverseAutomaton::takeClasses(const std::string_view* searches,
                                  int32_t count) {
  // One class for each folded byte some search string holds, A-Z sharing the
  // class of a-z, and class 0 for every byte that no search string holds.
  bool present[256] = {};
  int longest = 0;
  for (int32_t i = 0; i < count; ++i) {
    longest = std::max(longest, static_cast<int>(searches[i].size()));
    for (char c : searches[i]) {
      present[foldAscii(c)] = true;
    }
  }
  classCount_ = 1;
  for (int b = 0; b < 256; ++b) {
    classOf_[b] = present[b] ? static_cast<uint8_t>(classCount_++) : 0;
  }
  for (int b = 'A'; b <= 'Z'; ++b) {
    classOf_[b] = classOf_[b + 0x20];
  }
  stride_ = static_cast<uint32_t>(classCount_) + 1;
  return longest;
}

uint32_t ReverseAutomaton::buildTrie(const std::string_view* searches,
                                     int32_t count, BuildState* st) const {
  size_t total = 0;
  uint32_t keyCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    total += searches[i].size();
    keyCount += searches[i].empty() ? 0 : 1;
  }
  std::unique_ptr<uint8_t[]> text = allocateArray<uint8_t>(total);
  std::unique_ptr<Key[]> keys = allocateArray<Key>(keyCount);
  std::unique_ptr<Key[]> scratch = allocateArray<Key>(keyCount);
  if (!text || !keys || !scratch) {
    return 0;
  }
  uint32_t offset = 0;
  uint32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view s = searches[i];
    const uint32_t length = static_cast<uint32_t>(s.size());
    if (length == 0) {
      continue;
    }
    for (uint32_t j = 0; j < length; ++j) {
      text[offset + j] = classOf_[static_cast<uint8_t>(s[length - 1 - j])];
    }
    keys[k++] = Key{offset, length, i, 0};
    offset += length;
  }
  // A key that ends at a state makes it terminal; the first such key has the
  // lowest table index of the case-equal search strings ending there.
  st[0] = BuildState{0, keyCount, 0, 0, 0, 0, -1, 0, 0};
  uint32_t stateCount = 1;
  for (uint32_t v = 0; v < stateCount; ++v) {
    BuildState& s = st[v];
    const uint32_t depth = s.depth;
    orderKeys(keys.get() + s.lo, s.hi - s.lo, depth, text.get(), scratch.get());
    uint32_t i = s.lo;
    if (i < s.hi && keys[i].digit == 0) {
      s.winner = keys[i].index;
      while (i < s.hi && keys[i].digit == 0) {
        ++i;
      }
    }
    s.childBegin = stateCount;
    while (i < s.hi) {
      const uint8_t cls = static_cast<uint8_t>(keys[i].digit - 1);
      uint32_t j = i + 1;
      while (j < s.hi && keys[j].digit == keys[i].digit) {
        ++j;
      }
      st[stateCount++] = BuildState{
          i, j, v, 0, 0, 0, -1, static_cast<uint16_t>(depth + 1), cls};
      i = j;
    }
    s.childCount = stateCount - s.childBegin;
  }
  return stateCount;
}

void ReverseAutomaton::takeByteWinners(const BuildState* st, int longest) {
  // With one-byte search strings only, the winner at a position follows from
  // its byte alone; a child of the root falls back to the root, so its winner
  // is its own.
  uint32_t rootChild[256] = {};
  for (uint32_t c = 0; c < st[0].childCount; ++c) {
    rootChild[st[st[0].childBegin + c].cls] = st[0].childBegin + c;
  }
  for (int b = 0; b < 256; ++b) {
    const uint32_t child = classOf_[b] == 0 ? 0 : rootChild[classOf_[b]];
    byteWinner_[b] = (longest == 1 && child != 0) ? st[child].winner : -1;
  }
}

// Fallback links and winners go breadth first, beside the rows, in both
// layouts: a state's fallback is shallower, so its row is written before the
// state needs it, and the fallback of a child is one row lookup from its
// parent's fallback. A state without a search string of its own inherits the
// winner of its fallback, the longest search string that ends its string.

bool ReverseAutomaton::buildColumns(BuildState* st, uint32_t stateCount) {
  // Rows of a power of two entries by breadth-first number first; then
  // renumbered into columns, the states without a winner first, so that a
  // state number alone tells whether a search string starts at a position.
  uint32_t shift = 1;
  while ((1u << shift) < static_cast<uint32_t>(classCount_)) {
    ++shift;
  }
  const size_t rowEntries = size_t{1} << shift;
  std::unique_ptr<uint16_t[]> rows =
      allocateArray<uint16_t>(stateCount * rowEntries);
  std::unique_ptr<uint16_t[]> numberOf = allocateArray<uint16_t>(stateCount);
  stateWinner_ = new (std::nothrow) int32_t[stateCount];
  const size_t entries = size_t{stateCount} * static_cast<size_t>(classCount_);
  if (!rows || !numberOf || stateWinner_ == nullptr ||
      !allocateTable(entries * sizeof(uint16_t), 0)) {
    return false;
  }
  std::fill(rows.get(), rows.get() + rowEntries, uint16_t{0});
  for (uint32_t v = 0; v < stateCount; ++v) {
    BuildState& s = st[v];
    uint16_t* row = rows.get() + (size_t{v} << shift);
    if (v != 0) {
      s.fallback = s.parent == 0
                       ? 0
                       : rows[(size_t{st[s.parent].fallback} << shift) + s.cls];
      if (s.winner < 0) {
        s.winner = st[s.fallback].winner;
      }
      std::memcpy(row, rows.get() + (size_t{s.fallback} << shift),
                  rowEntries * sizeof(uint16_t));
    }
    for (uint32_t c = 0; c < s.childCount; ++c) {
      row[st[s.childBegin + c].cls] = static_cast<uint16_t>(s.childBegin + c);
    }
  }
  // The root has no winner, so it keeps number 0.
  uint32_t losing = 0;
  for (uint32_t v = 0; v < stateCount; ++v) {
    losing += st[v].winner < 0 ? 1 : 0;
  }
  uint32_t nextLosing = 0;
  uint32_t nextWinning = losing;
  for (uint32_t v = 0; v < stateCount; ++v) {
    numberOf[v] =
        static_cast<uint16_t>(st[v].winner < 0 ? nextLosing++ : nextWinning++);
  }
  firstWinningState_ = losing;
  // A column per class rather than a row per state: a step is one load at the
  // byte's column plus twice the state, and the cache lines hold the entries
  // of neighbouring states, the shallow ones together, rather than every class
  // of one state.
  columns_ = reinterpret_cast<uint16_t*>(table_.get() + kClassMapSize);
  for (int b = 0; b < 256; ++b) {
    entryOf_[b] = reinterpret_cast<const uint8_t*>(
        columns_ + size_t{classOf_[b]} * stateCount);
  }
  for (uint32_t v = 0; v < stateCount; ++v) {
    const uint16_t* from = rows.get() + (size_t{v} << shift);
    uint16_t* to = columns_ + numberOf[v];
    for (int c = 0; c < classCount_; ++c) {
      to[static_cast<size_t>(c) * stateCount] = numberOf[from[c]];
    }
    stateWinner_[numberOf[v]] = st[v].winner;
  }
  denseCount_ = stateCount;
  return true;
}

bool ReverseAutomaton::buildRows(BuildState* st, uint32_t stateCount) {
  // Full rows for the first states breadth first, as many as the budget
  // allows: the winner, then a 32-bit code per class. A code there is the
  // offset of the state's row; the states with children lists follow from
  // sparseBase_ on.
  const uint64_t rowBytes = uint64_t{stride_} * sizeof(uint32_t);
  const uint64_t denseCount = std::min<uint64_t>(
      stateCount, std::max<uint64_t>(1, denseBudget_ / rowBytes));
  const uint64_t sparseCount = stateCount - denseCount;
  if (denseCount * stride_ + sparseCount >= UINT32_MAX) {
    return false;
  }
  sparse_ = new (std::nothrow) SparseState[sparseCount == 0 ? 1 : sparseCount];
  sparseClass_ = new (std::nothrow) uint8_t[sparseCount == 0 ? 1 : sparseCount];
  if (sparse_ == nullptr || sparseClass_ == nullptr ||
      !allocateTable(denseCount * rowBytes, 1)) {
    return false;
  }
  dense_ = reinterpret_cast<uint32_t*>(table_.get() + kClassMapSize);
  const uint32_t dense = static_cast<uint32_t>(denseCount);
  sparseBase_ = dense * stride_;
  auto codeOf = [&](uint32_t v) {
    return v < dense ? v * stride_ : sparseBase_ + (v - dense);
  };
  // The class of each listed state comes first: the fallback of a deeper state
  // may search the children of a listed one.
  for (uint32_t v = dense; v < stateCount; ++v) {
    sparseClass_[v - dense] = st[v].cls;
  }
  // A full row is its fallback's row with the state's own winner and children
  // written over it; a listed state keeps its children (deeper, so listed too)
  // and fallback.
  for (uint32_t v = 0; v < stateCount; ++v) {
    BuildState& s = st[v];
    const uint32_t fallback =
        s.parent != 0 ? sparseStep(st[s.parent].fallback, s.cls) : 0;
    s.fallback = fallback;
    if (v != 0 && s.winner < 0) {
      s.winner = fallback < sparseBase_
                     ? static_cast<int32_t>(dense_[fallback])
                     : sparse_[fallback - sparseBase_].winner;
    }
    if (v < dense) {
      uint32_t* row = dense_ + codeOf(v);
      if (v != 0) {
        std::memcpy(row, dense_ + fallback, rowBytes);
      }
      row[0] = static_cast<uint32_t>(s.winner);
      for (uint32_t c = 0; c < s.childCount; ++c) {
        row[1 + st[s.childBegin + c].cls] = codeOf(s.childBegin + c);
      }
    } else {
      sparse_[v - dense] =
          SparseState{fallback, s.winner, s.childBegin - dense, s.childCount};
    }
  }
  denseCount_ = static_cast<int64_t>(denseCount);
  return true;
}

uint32_t ReverseAutomaton::sparseStep(uint32_t code, uint8_t cls) const {
  while (code >= sparseBase_) {
    const SparseState& s = sparse_[code - sparseBase_];
    const uint32_t end = s.childBegin + s.childCount;
    for (uint32_t k = s.childBegin; k < end; ++k) {
      if (sparseClass_[k] == cls) {
        return sparseBase_ + k;
      }
    }
    code = s.fallback;
  }
  return dense_[code + 1 + cls];
}

// One step of the automaton in each layout: the next state's code from a code
// and a byte, and the winner of a code. Codes are kept in full registers: no
// zero extension before each lookup.
template <ReverseAutomaton::Layout kLayout>
class ReverseAutomaton::Stepper {
 public:
  using Code = size_t;

  explicit Stepper(const ReverseAutomaton& matcher)
      : matcher_(matcher),
        base_(matcher.table_.get() + kClassMapSize),
        sparseBase_(matcher.sparseBase_),
        stateWinner_(matcher.stateWinner_) {}

  Code next(Code code, uint8_t byte) const {
    if constexpr (kLayout == Layout::kColumns) {
      // The byte's column, loaded apart from the last step, and the state's
      // entry in it: the step is one load.
      return *reinterpret_cast<const uint16_t*>(matcher_.entryOf_[byte] +
                                                2 * code);
    }
    // One base register reaches the class map (kClassMapSize bytes below it)
    // and the rows (the winner at the start of each).
    const size_t slot = base_[static_cast<ptrdiff_t>(byte) - kClassMapSize];
    if (kLayout == Layout::kSparse && code >= sparseBase_) {
      return matcher_.sparseStep(static_cast<uint32_t>(code),
                                 static_cast<uint8_t>(slot - 1));
    }
    return reinterpret_cast<const uint32_t*>(base_)[code + slot];
  }

  int32_t winnerOf(Code code) const {
    if constexpr (kLayout == Layout::kColumns) {
      return stateWinner_[code];
    }
    if (kLayout == Layout::kSparse && code >= sparseBase_) {
      return matcher_.sparse_[code - sparseBase_].winner;
    }
    return reinterpret_cast<const int32_t*>(base_)[code];
  }

 private:
  const ReverseAutomaton& matcher_;
  const uint8_t* const base_;
  const uint32_t sparseBase_;
  const int32_t* const stateWinner_;
};

namespace {

using Code = size_t;

// The record at a position: its state, or its winner.
template <bool kStates, typename Step>
inline void record(const Step& step, void* records, size_t index, Code code) {
  if constexpr (kStates) {
    static_cast<uint16_t*>(records)[index] = static_cast<uint16_t>(code);
  } else {
    static_cast<int32_t*>(records)[index] = step.winnerOf(code);
  }
}

// Starts the kChains runs of a stretch of zones `share` positions long: run j
// starts lookAhead bytes above its zone (or at end), which makes it exact in
// the zone, and the last zone also takes the positions that do not divide
// evenly, recorded here. Unrolled, so that the runs' states are plain values
// from the start: the compiler then keeps them all in registers through the
// loops that follow.
template <int kChains, bool kStates, typename Step>
[[gnu::always_inline]] inline void startRuns(const Step& step,
                                             const uint8_t* text, size_t begin,
                                             size_t end, size_t recordEnd,
                                             size_t share, size_t lookAhead,
                                             void* records, Code* code) {
#pragma GCC unroll 16
  for (int j = 0; j < kChains; ++j) {
    const size_t top = begin + static_cast<size_t>(j + 1) * share;
    const size_t start =
        j == kChains - 1 ? end : std::min(end, top + lookAhead);
    const size_t stop = j == kChains - 1 ? recordEnd : top;
    Code c = 0;
    for (size_t p = start; p > stop;) {
      --p;
      c = step.next(c, text[p]);
    }
    for (size_t p = stop; p > top;) {
      --p;
      c = step.next(c, text[p]);
      record<kStates>(step, records, p - begin, c);
    }
    code[j] = c;
  }
}

// Zones of a fixed size, recording states: their offsets are constants in the
// addresses, which leaves the registers to the runs' states. The states of two
// positions go out in one 32-bit store, the lower position at the lower
// address: a store per byte costs more than the rest of the step. Each run
// reads its text eight bytes at a time and takes the bytes from the register,
// which saves a load per byte.
template <int kChains, size_t kZone, typename Step>
[[gnu::always_inline]] inline void scanFixedStates(const Step& step,
                                                   const uint8_t* t,
                                                   uint16_t* states,
                                                   Code* code) {
  static_assert(kZone % 8 == 0);
  for (size_t i = kZone; i > 0;) {
    i -= 8;
    uint64_t bytes[kChains];
#pragma GCC unroll 16
    for (int j = 0; j < kChains; ++j) {
      bytes[j] = loadLittle64(t + static_cast<size_t>(j) * kZone + i);
    }
#pragma GCC unroll 4
    for (int s = 6; s >= 0; s -= 2) {
#pragma GCC unroll 16
      for (int j = 0; j < kChains; ++j) {
        const Code upper =
            step.next(code[j], static_cast<uint8_t>(bytes[j] >> (8 * s + 8)));
        code[j] = step.next(upper, static_cast<uint8_t>(bytes[j] >> (8 * s)));
        const uint32_t pair =
            static_cast<uint32_t>(std::endian::native == std::endian::little
                                      ? (upper << 16) | code[j]
                                      : (code[j] << 16) | upper);
        std::memcpy(states + static_cast<size_t>(j) * kZone + i + s, &pair,
                    sizeof pair);
      }
    }
  }
}

// Zones of a fixed size, recording winners.
template <int kChains, size_t kZone, typename Step>
[[gnu::always_inline]] inline void scanFixedWinners(const Step& step,
                                                    const uint8_t* t,
                                                    int32_t* winners,
                                                    Code* code) {
  for (size_t i = kZone; i > 0;) {
    --i;
#pragma GCC unroll 16
    for (int j = 0; j < kChains; ++j) {
      code[j] = step.next(code[j], t[static_cast<size_t>(j) * kZone + i]);
      winners[static_cast<size_t>(j) * kZone + i] = step.winnerOf(code[j]);
    }
  }
}

// Zones of any size: one moving pointer into the text and one into the
// records, with the zone offsets in registers; separate pointers per zone
// would not fit in the registers beside the automaton's state.
template <int kChains, bool kStates, typename Step>
[[gnu::always_inline]] inline void scanShared(const Step& step,
                                              const uint8_t* text, size_t share,
                                              void* records, Code* code) {
  size_t offset[kChains];
  for (int j = 0; j < kChains; ++j) {
    offset[j] = static_cast<size_t>(j) * share;
    asm("" : "+r"(offset[j]));
  }
  const uint8_t* t = text + share;
  int32_t* w = static_cast<int32_t*>(records) + share;
  uint16_t* u = static_cast<uint16_t*>(records) + share;
  for (size_t i = share; i > 0; --i) {
    --t;
    --w;
    --u;
#pragma GCC unroll 8
    for (int j = 0; j < kChains; ++j) {
      code[j] = step.next(code[j], t[offset[j]]);
      if constexpr (kStates) {
        u[offset[j]] = static_cast<uint16_t>(code[j]);
      } else {
        w[offset[j]] = step.winnerOf(code[j]);
      }
    }
  }
}

}  // namespace

template <ReverseAutomaton::Layout kLayout, int kChains, size_t kZone,
          bool kStates>
void ReverseAutomaton::scanChains(const uint8_t* text, size_t begin, size_t end,
                                  size_t recordEnd, void* records) const {
  // The positions are cut into kChains zones, each scanned by its own run of
  // the automaton, so that the runs' table lookups overlap in time.
  const Stepper<kLayout> step(*this);
  const size_t lookAhead = static_cast<size_t>(maxSearchLen_) - 1;
  const size_t count = recordEnd - begin;
  const size_t share = kZone != 0 ? kZone : count / kChains;
  Code code[kChains];
  startRuns<kChains, kStates>(step, text, begin, end, recordEnd, share,
                              lookAhead, records, code);
  if constexpr (kZone != 0 && kStates) {
    scanFixedStates<kChains, kZone>(step, text + begin,
                                    static_cast<uint16_t*>(records), code);
  } else if constexpr (kZone != 0) {
    scanFixedWinners<kChains, kZone>(step, text + begin,
                                     static_cast<int32_t*>(records), code);
  } else {
    scanShared<kChains, kStates>(step, text + begin, share, records, code);
  }
}

template <ReverseAutomaton::Layout kLayout, bool kStates>
void ReverseAutomaton::scanLayout(const uint8_t* text, size_t begin, size_t end,
                                  size_t recordEnd, void* records) const {
  // Four runs pay once each zone is as long as the look-ahead each run reads
  // again; a whole chunk goes to runs over zones of a fixed size. Recording
  // states, the runs store two positions at a time, and fewer of them keep
  // those pairs in registers too.
  const size_t count = recordEnd - begin;
  const bool chains =
      count >= kChainMinimum && count >= 4 * static_cast<size_t>(maxSearchLen_);
  const bool fixed = count == kFixedChains * kFixedZone &&
                     16 * static_cast<size_t>(maxSearchLen_) <= kFixedZone;
  constexpr int kRuns = kStates ? kStateChains : kFixedChains;
  constexpr size_t kZone = kFixedChains * kFixedZone / kRuns;
  // In the sparse layout a step may call out of the loop, which would spill
  // the fixed zones' states.
  if constexpr (kLayout != Layout::kSparse) {
    if (fixed) {
      scanChains<kLayout, kRuns, kZone, kStates>(text, begin, end, recordEnd,
                                                 records);
      return;
    }
  }
  if (chains) {
    scanChains<kLayout, 4, 0, kStates>(text, begin, end, recordEnd, records);
  } else {
    scanChains<kLayout, 1, 0, kStates>(text, begin, end, recordEnd, records);
  }
}

void ReverseAutomaton::scanBytes(const uint8_t* text, size_t begin,
                                 size_t recordEnd, int32_t* winners) const {
  // Eight bytes to a load, taken from the register: a loop of one byte per
  // step runs at one step per cycle at best, and at half that where its few
  // instructions happen to straddle a fetch boundary.
  const int32_t* const byteWinner = byteWinner_;
  size_t i = begin;
  for (; recordEnd - i >= 8; i += 8) {
    const uint64_t bytes = loadLittle64(text + i);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      winners[i - begin + static_cast<size_t>(k)] =
          byteWinner[(bytes >> (8 * k)) & 0xFF];
    }
  }
  for (; i < recordEnd; ++i) {
    winners[i - begin] = byteWinner[text[i]];
  }
}

size_t ReverseAutomaton::sharedRunEnd(const uint8_t* text, size_t begin,
                                      size_t end, size_t recordEnd) const {
  const size_t longest = static_cast<size_t>(maxSearchLen_);
  if (recordEnd - begin <= kRunMinimum || end - begin < longest + kRunMinimum) {
    return begin;
  }
  const size_t last = std::min(recordEnd - 1, end - longest);
  // Each byte equal to the next: the compare stops at the first that is not,
  // which in most text is the first.
  if (last - begin < kRunMinimum ||
      std::memcmp(text + begin, text + begin + 1, end - begin - 1) != 0) {
    return begin;
  }
  return last;
}

bool ReverseAutomaton::sievePays(size_t positions) const {
  const uint64_t rest = automatonOnly_.load(std::memory_order_relaxed);
  if (rest == 0) {
    return true;
  }
  automatonOnly_.store(rest > positions ? rest - positions : 0,
                       std::memory_order_relaxed);
  return false;
}

void ReverseAutomaton::scanBackward(const uint8_t* text, size_t begin,
                                    size_t end, size_t recordEnd,
                                    int32_t* winners) const {
  recordEnd = std::clamp(recordEnd, begin, std::max(begin, end));
  if (!table_ || maxSearchLen_ == 0) {
    std::fill(winners, winners + (recordEnd - begin), -1);
    return;
  }
  if (maxSearchLen_ == 1) {
    scanBytes(text, begin, recordEnd, winners);
    return;
  }
  const size_t shared = sharedRunEnd(text, begin, end, recordEnd);
  if (shared != begin) {
    scanBackward(text, shared, end, recordEnd, winners + (shared - begin));
    std::fill(winners, winners + (shared - begin), winners[shared - begin]);
    return;
  }
  if (sieving_ && recordEnd - begin >= sieveMinimum_ &&
      sievePays(recordEnd - begin)) {
    // The automaton takes the rest of the stretch from where the sieve
    // stopped; started at end, it is exact there too.
    const size_t from = sieve_.scan(text, begin, end, recordEnd, winners);
    winners += from - begin;
    begin = from;
    if (begin == recordEnd) {
      return;
    }
    automatonOnly_.store(sieveRest_, std::memory_order_relaxed);
  }
  if (columns_ != nullptr) {
    scanLayout<Layout::kColumns, false>(text, begin, end, recordEnd, winners);
  } else if (stateCount_ == denseCount_) {
    scanLayout<Layout::kFull, false>(text, begin, end, recordEnd, winners);
  } else {
    scanLayout<Layout::kSparse, false>(text, begin, end, recordEnd, winners);
  }
}

void ReverseAutomaton::scanStatesBackward(const uint8_t* text, size_t begin,
                                          size_t end, size_t recordEnd,
                                          uint16_t* states) const {
  recordEnd = std::clamp(recordEnd, begin, std::max(begin, end));
  if (columns_ == nullptr || maxSearchLen_ == 0) {
    std::fill(states, states + (recordEnd - begin), uint16_t{0});
    return;
  }
  const size_t shared = sharedRunEnd(text, begin, end, recordEnd);
  if (shared != begin) {
    scanStatesBackward(text, shared, end, recordEnd, states + (shared - begin));
    std::fill(states, states + (shared - begin), states[shared - begin]);
    return;
  }
  scanLayout<Layout::kColumns, true>(text, begin, end, recordEnd, states);
}
