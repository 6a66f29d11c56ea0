#include "engine/fast_matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Full rows larger than this would not stay in a core's cache; the compact
// layout is half their size.
constexpr uint64_t kCompactAbove = 256 * 1024;

uint8_t foldAscii(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 0x20) : c;
}

// The eight bytes at p, the first in the low bits.
uint64_t loadLittle64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

template <typename T>
std::unique_ptr<T[]> allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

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

// A trie state while the automaton is built. The keys from lo to hi - 1 all
// begin with the state's string; the trie is built level by level from the
// sorted keys, so states are numbered breadth first and the children of a state
// stand together, sorted by class.
struct BuildState {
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

}  // namespace

FastMatcher::~FastMatcher() {
  release();
}

void FastMatcher::release() {
  delete[] table_;
  delete[] sparse_;
  delete[] sparseClass_;
  delete[] stateWinner_;
  table_ = nullptr;
  stateWinner_ = nullptr;
  firstWinningState_ = 0;
  dense_ = nullptr;
  compact_ = nullptr;
  columns_ = false;
  sparse_ = nullptr;
  sparseClass_ = nullptr;
  stateCount_ = 0;
  denseCount_ = 0;
  maxSearchLen_ = 0;
  sparseBase_ = 0;
}

bool FastMatcher::allocateTable(size_t rowBytes, uint8_t firstClassSlot) {
  table_ = new (std::nothrow) uint8_t[kClassMapSize + rowBytes]();
  if (table_ == nullptr) {
    return false;
  }
  for (int b = 0; b < 256; ++b) {
    table_[b] = static_cast<uint8_t>(classOf_[b] + firstClassSlot);
  }
  return true;
}

bool FastMatcher::build(const std::string_view* searches, int32_t count) {
  release();

  // Byte classes: one for each folded byte some search string holds, A-Z
  // sharing the class of a-z, and class 0 for every byte that no search string
  // holds.
  bool present[256] = {};
  size_t total = 0;
  uint32_t keyCount = 0;
  int longest = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view s = searches[i];
    if (s.empty()) {
      continue;
    }
    ++keyCount;
    total += s.size();
    longest = std::max(longest, static_cast<int>(s.size()));
    for (char c : s) {
      present[foldAscii(static_cast<uint8_t>(c))] = true;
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

  std::unique_ptr<uint8_t[]> text = allocate<uint8_t>(total);
  std::unique_ptr<Key[]> keys = allocate<Key>(keyCount);
  std::unique_ptr<BuildState[]> states = allocate<BuildState>(total + 1);
  if (!text || !keys || !states) {
    return false;
  }
  uint32_t offset = 0;
  uint32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view s = searches[i];
    if (s.empty()) {
      continue;
    }
    const uint32_t length = static_cast<uint32_t>(s.size());
    for (uint32_t j = 0; j < length; ++j) {
      text[offset + j] = classOf_[static_cast<uint8_t>(s[length - 1 - j])];
    }
    keys[k++] = Key{offset, length, i, 0};
    offset += length;
  }
  const uint8_t* classText = text.get();
  std::unique_ptr<Key[]> scratch = allocate<Key>(keyCount);
  if (!scratch) {
    return false;
  }
  // The trie, level by level. A key that ends at a state makes it terminal; the
  // first such key has the lowest table index of the case-equal search strings
  // ending there.
  BuildState* st = states.get();
  st[0] = BuildState{0, keyCount, 0, 0, 0, 0, -1, 0, 0};
  uint32_t stateCount = 1;
  for (uint32_t v = 0; v < stateCount; ++v) {
    BuildState& s = st[v];
    const uint32_t depth = s.depth;
    orderKeys(keys.get() + s.lo, s.hi - s.lo, depth, classText, scratch.get());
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
  text.reset();
  keys.reset();
  scratch.reset();

  uint32_t rootChild[256] = {};
  for (uint32_t c = 0; c < st[0].childCount; ++c) {
    rootChild[st[st[0].childBegin + c].cls] = st[0].childBegin + c;
  }

  // With one-byte search strings only, the winner at a position follows from
  // its byte alone.
  for (int b = 0; b < 256; ++b) {
    const uint32_t child = classOf_[b] == 0 ? 0 : rootChild[classOf_[b]];
    const BuildState& s = st[child];
    // A child of the root falls back to the root: its winner is its own.
    byteWinner_[b] = (longest == 1 && child != 0) ? s.winner : -1;
  }

  // Fallback links and winners go breadth first, beside the rows: a state's
  // fallback is shallower, so its row is written before the state needs it,
  // and the fallback of a child is one row lookup from its parent's fallback.
  // A state without a search string of its own inherits the winner of its
  // fallback, the longest search string that ends its string.
  // The compact layout when the states are few: 16-bit state numbers and rows
  // of a power of two entries, half the size of full rows; the winners stand
  // apart, and the states with one are numbered last, so that a state number
  // alone tells whether a search string starts at a position.
  uint32_t shift = 1;
  while ((1u << shift) < static_cast<uint32_t>(classCount_)) {
    ++shift;
  }
  const uint64_t fullBytes = uint64_t{stateCount} * stride_ * sizeof(uint32_t);
  const bool compactPays =
      compactUse_ == CompactUse::kAlways ||
      (compactUse_ == CompactUse::kWhenLarge && fullBytes > kCompactAbove);
  if (compactPays && stateCount <= 65536 &&
      (uint64_t{stateCount} << shift) * sizeof(uint16_t) <= denseBudget_) {
    const size_t entries = size_t{stateCount} << shift;
    // The rows by breadth-first number first; renumbered into the table after.
    std::unique_ptr<uint16_t[]> rows = allocate<uint16_t>(entries);
    std::unique_ptr<uint16_t[]> numberOf = allocate<uint16_t>(stateCount);
    stateWinner_ = new (std::nothrow) int32_t[stateCount];
    if (!rows || !numberOf || stateWinner_ == nullptr ||
        !allocateTable(entries * sizeof(uint16_t), 0)) {
      release();
      return false;
    }
    const size_t rowBytes = size_t{1} << shift;
    std::fill(rows.get(), rows.get() + rowBytes, uint16_t{0});
    for (uint32_t v = 0; v < stateCount; ++v) {
      BuildState& s = st[v];
      uint16_t* row = rows.get() + (size_t{v} << shift);
      if (v != 0) {
        s.fallback =
            s.parent == 0
                ? 0
                : rows[(size_t{st[s.parent].fallback} << shift) + s.cls];
        if (s.winner < 0) {
          s.winner = st[s.fallback].winner;
        }
        std::memcpy(row, rows.get() + (size_t{s.fallback} << shift),
                    rowBytes * sizeof(uint16_t));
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
      numberOf[v] = static_cast<uint16_t>(st[v].winner < 0 ? nextLosing++
                                                           : nextWinning++);
    }
    compact_ = reinterpret_cast<uint16_t*>(table_ + kClassMapSize);
    compactShift_ = shift;
    // By default a column per class rather than a row per state: a step is
    // then one load at the byte's column plus twice the state, and the cache
    // lines hold the entries of neighbouring states, the shallow ones
    // together, rather than every class of one state.
    columns_ = columnsAllowed_;
    for (int b = 0; b < 256; ++b) {
      const size_t at =
          columns_ ? size_t{classOf_[b]} * stateCount : size_t{classOf_[b]};
      entryOf_[b] = reinterpret_cast<const uint8_t*>(compact_ + at);
    }
    firstWinningState_ = losing;
    const size_t classStep = columns_ ? stateCount : 1;
    for (uint32_t v = 0; v < stateCount; ++v) {
      const uint16_t* from = rows.get() + (size_t{v} << shift);
      uint16_t* to = compact_ + (columns_ ? size_t{numberOf[v]}
                                          : size_t{numberOf[v]} << shift);
      for (int c = 0; c < classCount_; ++c) {
        to[static_cast<size_t>(c) * classStep] = numberOf[from[c]];
      }
      stateWinner_[numberOf[v]] = st[v].winner;
    }
    stateCount_ = stateCount;
    denseCount_ = stateCount;
    maxSearchLen_ = longest;
    return true;
  }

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
    release();
    return false;
  }
  dense_ = reinterpret_cast<uint32_t*>(table_ + kClassMapSize);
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

  // Breadth first, with the fallbacks kept as codes: a full row is its
  // fallback's row with the state's own winner and children written over it;
  // a listed state keeps its children (deeper, so listed too) and fallback.
  for (uint32_t v = 0; v < stateCount; ++v) {
    BuildState& s = st[v];
    uint32_t fallback = 0;
    if (s.parent != 0) {
      fallback = sparseStep(st[s.parent].fallback, s.cls);
    }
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
  stateCount_ = stateCount;
  denseCount_ = static_cast<int64_t>(denseCount);
  maxSearchLen_ = longest;
  return true;
}

uint32_t FastMatcher::sparseStep(uint32_t code, uint8_t cls) const {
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

template <FastMatcher::Layout kLayout, int kChains, size_t kZone, bool kStates>
void FastMatcher::scanChains(const uint8_t* text, size_t begin, size_t end,
                             size_t recordEnd, void* records) const {
  constexpr bool kSparse = kLayout == Layout::kSparse;
  // One base register reaches the class map (kClassMapSize bytes below it)
  // and the rows (in the full layout, the winner at the start of each).
  const uint8_t* const base = table_ + kClassMapSize;
  const uint32_t shift = compactShift_;
  constexpr bool kColumns = kLayout == Layout::kColumns;
  const uint32_t sparseBase = sparseBase_;
  const int32_t* const stateWinner = stateWinner_;
  // Codes are kept in full registers: no zero extension before each lookup.
  using Code = size_t;
  auto next = [&](Code code, uint8_t byte) -> Code {
    const size_t slot = base[static_cast<ptrdiff_t>(byte) - kClassMapSize];
    if (kColumns) {
      // The byte's column, loaded apart from the last step, and the state's
      // entry in it: the step is one load.
      return *reinterpret_cast<const uint16_t*>(entryOf_[byte] + 2 * code);
    }
    if (kLayout == Layout::kCompact) {
      return reinterpret_cast<const uint16_t*>(base)[(code << shift) + slot];
    }
    if (kSparse && code >= sparseBase) {
      return sparseStep(static_cast<uint32_t>(code),
                        static_cast<uint8_t>(slot - 1));
    }
    return reinterpret_cast<const uint32_t*>(base)[code + slot];
  };
  // In the compact layouts a code is the state's number.
  auto winnerOf = [&](Code code) -> int32_t {
    if (kColumns || kLayout == Layout::kCompact) {
      return stateWinner[code];
    }
    if (kSparse && code >= sparseBase) {
      return sparse_[code - sparseBase].winner;
    }
    return reinterpret_cast<const int32_t*>(base)[code];
  };
  // The record at a position: its state, or its winner.
  int32_t* const winners = static_cast<int32_t*>(records);
  uint16_t* const states = static_cast<uint16_t*>(records);
  auto record = [&](size_t index, Code code) {
    if constexpr (kStates) {
      states[index] = static_cast<uint16_t>(code);
    } else {
      winners[index] = winnerOf(code);
    }
  };

  // The positions are cut into kChains zones, each scanned by its own run of
  // the automaton, so that the runs' table lookups overlap in time. A run
  // starts maxSearchLen - 1 bytes above its zone (or at end), which makes it
  // exact in the zone. The last zone also takes the positions that do not
  // divide evenly.
  const size_t lookAhead = static_cast<size_t>(maxSearchLen_) - 1;
  const size_t count = recordEnd - begin;
  const size_t share = kZone != 0 ? kZone : count / kChains;
  Code code[kChains];
  // Unrolled, so that the runs' states are plain values from the start: the
  // compiler then keeps them all in registers through the loop below.
#pragma GCC unroll 16
  for (int j = 0; j < kChains; ++j) {
    const size_t top = begin + static_cast<size_t>(j + 1) * share;
    const size_t start =
        j == kChains - 1 ? end : std::min(end, top + lookAhead);
    const size_t stop = j == kChains - 1 ? recordEnd : top;
    Code c = 0;
    for (size_t p = start; p > stop;) {
      --p;
      c = next(c, text[p]);
    }
    for (size_t p = stop; p > top;) {
      --p;
      c = next(c, text[p]);
      record(p - begin, c);
    }
    code[j] = c;
  }
  if constexpr (kZone != 0) {
    // Zones of a fixed size: their offsets are constants in the addresses,
    // which leaves the registers to the runs' states.
    const uint8_t* const t = text + begin;
    if constexpr (kStates) {
      // The states of two positions go out in one 32-bit store, the lower
      // position at the lower address: a store per byte costs more than the
      // rest of the step. Each run reads its text eight bytes at a time and
      // takes the bytes from the register, which saves a load per byte.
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
                next(code[j], static_cast<uint8_t>(bytes[j] >> (8 * s + 8)));
            code[j] = next(upper, static_cast<uint8_t>(bytes[j] >> (8 * s)));
            const uint32_t pair =
                static_cast<uint32_t>(std::endian::native == std::endian::little
                                          ? (upper << 16) | code[j]
                                          : (code[j] << 16) | upper);
            std::memcpy(states + static_cast<size_t>(j) * kZone + i + s, &pair,
                        sizeof pair);
          }
        }
      }
      return;
    }
    for (size_t i = kZone; i > 0;) {
      --i;
#pragma GCC unroll 16
      for (int j = 0; j < kChains; ++j) {
        code[j] = next(code[j], t[static_cast<size_t>(j) * kZone + i]);
        record(static_cast<size_t>(j) * kZone + i, code[j]);
      }
    }
    return;
  }
  // One moving pointer into the text and one into the winners, with the zone
  // offsets in registers: separate pointers per zone would not fit in the
  // registers beside the automaton's state.
  size_t offset[kChains];
  for (int j = 0; j < kChains; ++j) {
    offset[j] = static_cast<size_t>(j) * share;
    asm("" : "+r"(offset[j]));
  }
  const uint8_t* t = text + begin + share;
  int32_t* w = winners + share;
  uint16_t* u = states + share;
  for (size_t i = share; i > 0; --i) {
    --t;
    --w;
    --u;
#pragma GCC unroll 8
    for (int j = 0; j < kChains; ++j) {
      code[j] = next(code[j], t[offset[j]]);
      if constexpr (kStates) {
        u[offset[j]] = static_cast<uint16_t>(code[j]);
      } else {
        w[offset[j]] = winnerOf(code[j]);
      }
    }
  }
}

void FastMatcher::scanBackward(const uint8_t* text, size_t begin, size_t end,
                               size_t recordEnd, int32_t* winners) const {
  recordEnd = std::clamp(recordEnd, begin, std::max(begin, end));
  if (table_ == nullptr || maxSearchLen_ == 0) {
    std::fill(winners, winners + (recordEnd - begin), -1);
    return;
  }
  const size_t count = recordEnd - begin;
  if (maxSearchLen_ == 1) {
    const int32_t* const byteWinner = byteWinner_;
    for (size_t i = 0; i < count; ++i) {
      winners[i] = byteWinner[text[begin + i]];
    }
    return;
  }
  if (compact_ != nullptr) {
    columns_ ? scanCompact<Layout::kColumns, false>(text, begin, end, recordEnd,
                                                    winners)
             : scanCompact<Layout::kCompact, false>(text, begin, end, recordEnd,
                                                    winners);
    return;
  }
  // Four runs pay when the zones are long next to the look-ahead each run
  // reads.
  const bool chains = count >= kChainMinimum &&
                      count >= 16 * static_cast<size_t>(maxSearchLen_);
  // A whole chunk goes to kFixedChains runs over zones of a fixed size.
  const bool fixed = count == kFixedChains * kFixedZone &&
                     16 * static_cast<size_t>(maxSearchLen_) <= kFixedZone;
  if (fixed && stateCount_ == denseCount_) {
    scanChains<Layout::kFull, kFixedChains, kFixedZone, false>(
        text, begin, end, recordEnd, winners);
  } else if (stateCount_ == denseCount_) {
    chains ? scanChains<Layout::kFull, 4, 0, false>(text, begin, end, recordEnd,
                                                    winners)
           : scanChains<Layout::kFull, 1, 0, false>(text, begin, end, recordEnd,
                                                    winners);
  } else {
    chains ? scanChains<Layout::kSparse, 4, 0, false>(text, begin, end,
                                                      recordEnd, winners)
           : scanChains<Layout::kSparse, 1, 0, false>(text, begin, end,
                                                      recordEnd, winners);
  }
}

void FastMatcher::scanStatesBackward(const uint8_t* text, size_t begin,
                                     size_t end, size_t recordEnd,
                                     uint16_t* states) const {
  recordEnd = std::clamp(recordEnd, begin, std::max(begin, end));
  if (compact_ == nullptr || maxSearchLen_ == 0) {
    std::fill(states, states + (recordEnd - begin), uint16_t{0});
    return;
  }
  columns_
      ? scanCompact<Layout::kColumns, true>(text, begin, end, recordEnd, states)
      : scanCompact<Layout::kCompact, true>(text, begin, end, recordEnd,
                                            states);
}

template <FastMatcher::Layout kLayout, bool kStates>
void FastMatcher::scanCompact(const uint8_t* text, size_t begin, size_t end,
                              size_t recordEnd, void* records) const {
  const size_t count = recordEnd - begin;
  const bool chains = count >= kChainMinimum &&
                      count >= 16 * static_cast<size_t>(maxSearchLen_);
  const bool fixed = count == kFixedChains * kFixedZone &&
                     16 * static_cast<size_t>(maxSearchLen_) <= kFixedZone;
  // Recording states, the runs store two positions at a time, and fewer of
  // them keep those pairs in registers too.
  constexpr int kRuns = kStates ? kStateChains : kFixedChains;
  constexpr size_t kZone = kFixedChains * kFixedZone / kRuns;
  if (fixed) {
    scanChains<kLayout, kRuns, kZone, kStates>(text, begin, end, recordEnd,
                                               records);
  } else if (chains) {
    scanChains<kLayout, 4, 0, kStates>(text, begin, end, recordEnd, records);
  } else {
    scanChains<kLayout, 1, 0, kStates>(text, begin, end, recordEnd, records);
  }
}
