#include "engine/prefix_sieve.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "base/fold_ascii.h"
#include "engine/simd/prefix_sieve_kernel.h"

namespace {

// The table's hash multiplier.
constexpr uint64_t kSlotMultiplier = 0xD6E8FEB86659FD93;
// Spare bytes after the tries, so that an edge compares as one word.
constexpr size_t kEdgeSlack = 8;
// The candidates between one step of their checks and the next, and the
// candidates whose values the steps keep.
constexpr size_t kAhead = 8;
constexpr size_t kRing = 32;
static_assert(kRing > 2 * kAhead);
size_t roundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// Whether the `count` bytes at `text`, folded, are the bytes of `label`.
bool sameFolded(const uint8_t* text, const uint8_t* label, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    if (foldAscii8(loadLittle64(text + i)) != loadLittle64(label + i)) {
      return false;
    }
  }
  for (; i < count; ++i) {
    if (foldAscii(text[i]) != label[i]) {
      return false;
    }
  }
  return true;
}

// Whether the `available` bytes at `text` begin with the `length` bytes of
// `label`, folded. An edge of at most eight bytes is one masked compare of
// words, not a loop whose count the processor would guess wrong; the tries
// end with eight spare bytes for it.
inline bool followsEdge(const uint8_t* text, size_t available,
                        const uint8_t* label, size_t length) {
  if (length <= 8 && available >= 8) {
    const uint64_t mask = ~uint64_t{0} >> (64 - 8 * length);
    return ((foldAscii8(loadKeyBytes(text, 8)) ^ loadKeyBytes(label, 8)) &
            mask) == 0;
  }
  return length <= available && sameFolded(text, label, length);
}

int log2Ceil(uint64_t n) {
  return n <= 1 ? 0 : 64 - std::countl_zero(n - 1);
}

}  // namespace

struct PrefixSieve::Entry {
  uint64_t key;
  uint32_t offset;
  uint32_t length;
  int32_t index;
};

// The build's arrays: the folded strings, sorted by key and then by their
// bytes, and the tries of their groups laid out as the scan reads them.
class PrefixSieve::Builder {
 public:
  // Takes the non-empty strings; false when memory cannot be had. Leaves
  // entryCount 0 when the sieve cannot serve the table.
  bool take(const std::string_view* searches, int32_t count);
  // Sorts the strings and counts their groups.
  void group();
  // Builds the tries into the sieve's block, allocated for groupCount groups
  // and mostTrieBytes of tries, and fills its slots and filter; false when
  // memory cannot be had.
  bool buildInto(PrefixSieve& sieve);

  uint32_t entryCount = 0;
  uint32_t groupCount = 0;
  int keyLength = 0;
  size_t mostTrieBytes = 0;

 private:
  // A node waiting for its children: the strings from lo to hi - 1 share
  // their first `depth` bytes, which lead to it.
  struct Pending {
    uint32_t node;
    uint32_t lo;
    uint32_t hi;
    uint32_t depth;
  };
  uint8_t byteOf(const Entry& e, uint32_t at) const {
    return text_[e.offset + at];
  }
  bool ranksBefore(const Entry& a, const Entry& b) const;
  void sortEntries();
  // Builds the trie of the strings from lo to hi - 1, one group, breadth
  // first into nodes_ and labels_.
  void buildGroup(uint32_t lo, uint32_t hi);
  void addChildren(const Pending& at, uint32_t* tail);
  // Lays the group's trie out at `base` in `trie`; returns its size.
  size_t layOut(uint8_t* trie, size_t base) const;

  uint32_t textBytes_ = 0;
  std::unique_ptr<uint8_t[]> text_;
  std::unique_ptr<Entry[]> entries_;
  // The most strings of a group, and the most bytes they hold.
  uint32_t mostStrings_ = 0;
  size_t mostBytes_ = 0;
  // One group's trie while it is built: its nodes, numbered from 0 (their
  // labels and children numbered within the group), and its labels.
  std::unique_ptr<Node[]> nodes_;
  std::unique_ptr<uint8_t[]> labels_;
  std::unique_ptr<Pending[]> queue_;
  uint32_t nodeCount_ = 0;
  uint32_t labelBytes_ = 0;
};

bool PrefixSieve::Builder::take(const std::string_view* searches,
                                int32_t count) {
  // An edge keeps its length in 16 bits; tables with longer strings, and
  // tables of empty strings only, keep the automaton alone.
  uint64_t total = 0;
  size_t shortest = SIZE_MAX;
  uint32_t nonEmpty = 0;
  for (int32_t i = 0; i < count; ++i) {
    const size_t length = searches[i].size();
    if (length > UINT16_MAX) {
      return true;
    }
    if (length > 0) {
      ++nonEmpty;
      total += length;
      shortest = std::min(shortest, length);
    }
  }
  if (nonEmpty == 0 || total > UINT32_MAX / 4) {
    return true;
  }
  keyLength = static_cast<int>(std::min<size_t>(shortest, kMaxKeyLength));
  textBytes_ = static_cast<uint32_t>(total);
  text_ = allocateArray<uint8_t>(total);
  entries_ = allocateArray<Entry>(nonEmpty);
  if (!text_ || !entries_) {
    return false;
  }
  uint32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view s = searches[i];
    if (s.empty()) {
      continue;
    }
    for (size_t j = 0; j < s.size(); ++j) {
      text_[offset + j] = foldAscii(s[j]);
    }
    uint64_t key = 0;
    for (int j = keyLength - 1; j >= 0; --j) {
      key = key << 8 | text_[offset + static_cast<uint32_t>(j)];
    }
    const uint32_t length = static_cast<uint32_t>(s.size());
    entries_[entryCount++] = Entry{key, offset, length, i};
    offset += length;
  }
  return true;
}

bool PrefixSieve::Builder::ranksBefore(const Entry& a, const Entry& b) const {
  // By the key's hash, then by the bytes after the key (a string before
  // those it begins), then by index: the strings of a group stand together
  // (an odd multiplier gives each key its own hash), those of a subtrie too,
  // and of case-equal ones the lowest index comes first. In the order of
  // their hashes, the groups fill the slots from the first to the last
  // rather than all over.
  if (a.key != b.key) {
    return a.key * kSlotMultiplier < b.key * kSlotMultiplier;
  }
  const uint32_t skip = static_cast<uint32_t>(keyLength);
  const uint32_t common = std::min(a.length, b.length) - skip;
  const int order = std::memcmp(text_.get() + a.offset + skip,
                                text_.get() + b.offset + skip, common);
  if (order != 0) {
    return order < 0;
  }
  return a.length != b.length ? a.length < b.length : a.index < b.index;
}

void PrefixSieve::Builder::sortEntries() {
  // By counting into buckets of the hash's top bits, about one string to a
  // bucket, and then each bucket on its own: a few compares per string
  // rather than a sort's dozens. The counting keeps the table order within
  // a bucket, which the few in each then mostly keep.
  const int bits = std::clamp(log2Ceil(entryCount), 1, 16);
  const size_t buckets = size_t{1} << bits;
  std::unique_ptr<uint32_t[]> start = allocateArray<uint32_t>(buckets + 1);
  std::unique_ptr<Entry[]> sorted = allocateArray<Entry>(entryCount);
  const auto before = [this](const Entry& a, const Entry& b) {
    return ranksBefore(a, b);
  };
  if (!start || !sorted) {
    // Without the room, a sort in place does.
    std::sort(entries_.get(), entries_.get() + entryCount, before);
    return;
  }
  auto bucketOf = [bits](const Entry& e) {
    return static_cast<size_t>((e.key * kSlotMultiplier) >> (64 - bits));
  };
  std::fill(start.get(), start.get() + buckets + 1, 0u);
  for (uint32_t i = 0; i < entryCount; ++i) {
    ++start[bucketOf(entries_[i]) + 1];
  }
  for (size_t b = 1; b <= buckets; ++b) {
    start[b] += start[b - 1];
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    sorted[start[bucketOf(entries_[i])]++] = entries_[i];
  }
  // Each bucket now ends where the next began.
  for (size_t b = 0, lo = 0; b < buckets; lo = start[b++]) {
    std::sort(sorted.get() + lo, sorted.get() + start[b], before);
  }
  entries_ = std::move(sorted);
}

void PrefixSieve::Builder::addChildren(const Pending& at, uint32_t* tail) {
  // The strings that end here come first, the winner first. The others go by
  // their next byte, each run of them one child, whose edge runs as far as
  // the run's strings agree: sorted, they all share what the first and the
  // last share.
  uint32_t i = at.lo;
  if (entries_[i].length == at.depth) {
    nodes_[at.node].winner = entries_[i].index;
    while (i < at.hi && entries_[i].length == at.depth) {
      ++i;
    }
  }
  nodes_[at.node].firstChild = nodeCount_;
  while (i < at.hi) {
    const Entry& first = entries_[i];
    const uint8_t lead = byteOf(first, at.depth);
    uint32_t j = i + 1;
    while (j < at.hi && byteOf(entries_[j], at.depth) == lead) {
      ++j;
    }
    const Entry& last = entries_[j - 1];
    uint32_t depth = at.depth + 1;
    while (depth < first.length && depth < last.length &&
           byteOf(first, depth) == byteOf(last, depth)) {
      ++depth;
    }
    const uint32_t length = depth - at.depth;
    std::memcpy(labels_.get() + labelBytes_,
                text_.get() + first.offset + at.depth, length);
    nodes_[nodeCount_] =
        Node{labelBytes_, static_cast<uint16_t>(length), 0, lead, 0, -1};
    labelBytes_ += length;
    queue_[(*tail)++] = Pending{nodeCount_++, i, j, depth};
    i = j;
  }
  nodes_[at.node].childCount =
      static_cast<uint8_t>(nodeCount_ - nodes_[at.node].firstChild);
}

void PrefixSieve::Builder::buildGroup(uint32_t lo, uint32_t hi) {
  // Breadth first from a root that stands for the key, so that a node's
  // children stand together.
  nodeCount_ = 1;
  labelBytes_ = 0;
  nodes_[0] = Node{0, 0, 0, 0, 0, -1};
  uint32_t head = 0;
  uint32_t tail = 0;
  queue_[tail++] = Pending{0, lo, hi, static_cast<uint32_t>(keyLength)};
  while (head < tail) {
    const Pending at = queue_[head++];
    addChildren(at, &tail);
  }
}

size_t PrefixSieve::Builder::layOut(uint8_t* trie, size_t base) const {
  // The group's nodes, then its labels; numbers within the group become
  // offsets in the tries.
  const size_t labelBase = base + size_t{nodeCount_} * sizeof(Node);
  for (uint32_t v = 0; v < nodeCount_; ++v) {
    Node node = nodes_[v];
    node.label = static_cast<uint32_t>(labelBase + node.label);
    node.firstChild =
        static_cast<uint32_t>(base + size_t{node.firstChild} * sizeof(Node));
    std::memcpy(trie + base + size_t{v} * sizeof(Node), &node, sizeof node);
  }
  std::memcpy(trie + labelBase, labels_.get(), labelBytes_);
  return roundUp(labelBase + labelBytes_, alignof(Node)) - base;
}

void PrefixSieve::Builder::group() {
  sortEntries();
  uint32_t strings = 0;
  size_t bytes = 0;
  for (uint32_t i = 0; i < entryCount; ++i) {
    if (i == 0 || entries_[i].key != entries_[i - 1].key) {
      ++groupCount;
      strings = 0;
      bytes = 0;
    }
    ++strings;
    bytes += entries_[i].length;
    mostStrings_ = std::max(mostStrings_, strings);
    mostBytes_ = std::max(mostBytes_, bytes);
  }
  // Each string adds at most a leaf and a branch to its group's root; the
  // labels are parts of the strings, each byte in at most one; each group
  // pads its end to a node's alignment; the empty group comes first, and the
  // spare bytes of the edge compares last.
  const size_t mostNodes = size_t{groupCount} + 2 * size_t{entryCount};
  mostTrieBytes = (mostNodes + 1) * sizeof(Node) + textBytes_ +
                  size_t{groupCount} * alignof(Node) + kEdgeSlack;
}

bool PrefixSieve::Builder::buildInto(PrefixSieve& sieve) {
  const size_t mostGroupNodes = 2 * size_t{mostStrings_} + 1;
  nodes_ = allocateArray<Node>(mostGroupNodes);
  labels_ = allocateArray<uint8_t>(mostBytes_);
  queue_ = allocateArray<Pending>(mostGroupNodes);
  if (!nodes_ || !labels_ || !queue_) {
    return false;
  }
  // The empty group first: the root of the keys that have none.
  const Node empty{0, 0, 0, 0, 0, -1};
  std::memcpy(sieve.trie_ + kEmptyGroup, &empty, sizeof empty);
  size_t trieBytes = kEmptyGroup + sizeof empty;
  for (uint32_t lo = 0; lo < entryCount;) {
    uint32_t hi = lo + 1;
    while (hi < entryCount && entries_[hi].key == entries_[lo].key) {
      ++hi;
    }
    buildGroup(lo, hi);
    const size_t bytes = layOut(sieve.trie_, trieBytes);
    *sieve.slotFor(entries_[lo].key) =
        Slot{entries_[lo].key, static_cast<uint32_t>(trieBytes),
             static_cast<uint32_t>(bytes)};
    sieve.addToFilter(entries_[lo].key);
    trieBytes += bytes;
    lo = hi;
  }
  std::memset(sieve.trie_ + trieBytes, 0, kEdgeSlack);
  return true;
}

namespace {

// Without vectors the scalar marker takes every position.
size_t markNoGroups(const uint32_t*, uint64_t, const uint8_t*, size_t from,
                    size_t, size_t, uint64_t*) {
  return from;
}

}  // namespace

PrefixSieve::PrefixSieve() {
  setVectors(VectorSet::kAvx2);
}

void PrefixSieve::setVectors(VectorSet cap) {
  vectors_ = pickVectors(cap, {VectorSet::kAvx2});
  marker_ = markNoGroups;
#if defined(__x86_64__)
  if (vectors_ == VectorSet::kAvx2) {
    marker_ = avx2SieveMarker();
  }
#endif
}

PrefixSieve::~PrefixSieve() {
  clear();
}

void PrefixSieve::clear() {
  block_.release();
  filter_ = nullptr;
  slots_ = nullptr;
  trie_ = nullptr;
  keyLength_ = 0;
}

bool PrefixSieve::allocateBlock(uint32_t groups, size_t trieBytes) {
  // One block for everything the scan reads: the filter, the slots (twice as
  // many as the groups, so that a probe mostly finds its key or an empty slot
  // at once) and the tries.
  const int slotBits = std::max(1, log2Ceil(uint64_t{groups} * 2));
  const size_t filterBytes = kFilterBlocks * sizeof(uint32_t);
  const size_t slotBytes = (size_t{1} << slotBits) * sizeof(Slot);
  // As the matcher's table, in huge pages where the system gives them: the
  // slots and the tries are looked up all over.
  block_ = AlignedBuffer::allocateTable(filterBytes + slotBytes + trieBytes);
  if (!block_) {
    return false;
  }
  filter_ = reinterpret_cast<uint32_t*>(block_.get());
  slots_ = reinterpret_cast<Slot*>(block_.get() + filterBytes);
  std::fill(slots_, slots_ + (size_t{1} << slotBits), Slot{0, kNoGroup, 0});
  slotMask_ = (uint64_t{1} << slotBits) - 1;
  slotShift_ = 64 - slotBits;
  trie_ = block_.get() + filterBytes + slotBytes;
  return true;
}

bool PrefixSieve::build(const std::string_view* searches, int32_t count) {
  clear();
  Builder builder;
  if (!builder.take(searches, count)) {
    return false;
  }
  if (builder.entryCount == 0) {
    return true;
  }
  builder.group();
  // Offsets into the tries are 32-bit; the pages of the tries that the
  // bound reserves beyond their size are never touched.
  if (builder.mostTrieBytes > UINT32_MAX) {
    return true;
  }
  keyLength_ = builder.keyLength;
  keyMask_ =
      keyLength_ == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * keyLength_)) - 1;
  if (!allocateBlock(builder.groupCount, builder.mostTrieBytes) ||
      !builder.buildInto(*this)) {
    clear();
    return false;
  }
  return true;
}

void PrefixSieve::addToFilter(uint64_t key) {
  const FilterBits f = filterBits((key | kLowerBits) & keyMask_);
  filter_[f.block] |= f.bits;
}

PrefixSieve::Slot* PrefixSieve::slotFor(uint64_t key) {
  uint64_t s = (key * kSlotMultiplier) >> slotShift_;
  while (slots_[s].root != kNoGroup && slots_[s].key != key) {
    s = (s + 1) & slotMask_;
  }
  return &slots_[s];
}

uint64_t PrefixSieve::keyAt(const uint8_t* text, size_t at, size_t end) const {
  return foldAscii8(loadKeyBytes(text + at, end - at)) & keyMask_;
}

size_t PrefixSieve::findCandidates(const uint8_t* text, size_t from, size_t to,
                                   size_t end, uint32_t* candidates) const {
  // The filter marks the positions that pass, 64 to a word; the candidates
  // are few, so that listing them is a few steps per word.
  uint64_t marks[kStretch / 64];
  const size_t marked = marker_(filter_, keyMask_, text, from, to, end, marks);
  if (marked < to) {
    markScalar(filter_, keyMask_, text, marked, to, end,
               marks + (marked - from) / 64);
  }
  size_t count = 0;
  for (size_t w = 0; w * 64 < to - from; ++w) {
    for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
      candidates[count++] = static_cast<uint32_t>(
          w * 64 + static_cast<size_t>(std::countr_zero(bits)));
    }
  }
  return count;
}

const PrefixSieve::Node* PrefixSieve::childOf(const Node* node,
                                              uint8_t byte) const {
  // Few children are looked through in order, many halved.
  const Node* children =
      reinterpret_cast<const Node*>(trie_ + node->firstChild);
  size_t lo = 0;
  size_t hi = node->childCount;
  while (hi - lo > 8) {
    const size_t mid = lo + (hi - lo) / 2;
    if (children[mid].lead <= byte) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  for (size_t c = lo; c < hi; ++c) {
    if (children[c].lead == byte) {
      return children + c;
    }
  }
  return nullptr;
}

int32_t PrefixSieve::walk(const uint8_t* text, size_t at, size_t end,
                          uint32_t root, size_t* compared) const {
  // Down the group's trie while the text follows an edge whole; the last
  // node passed with a string of its own has the longest.
  const Node* node = reinterpret_cast<const Node*>(trie_ + root);
  int32_t best = node->winner;
  size_t p = at + static_cast<size_t>(keyLength_);
  while (node->childCount != 0 && p < end) {
    node = childOf(node, foldAscii(text[p]));
    if (node == nullptr) {
      break;
    }
    const size_t length = node->length;
    *compared += length + 1;
    if (!followsEdge(text + p, end - p, trie_ + node->label, length)) {
      break;
    }
    p += length;
    if (node->winner >= 0) {
      best = node->winner;
    }
  }
  return best;
}

uint32_t PrefixSieve::groupOf(uint64_t key, uint64_t slot) const {
  // The key is mostly in its own slot, or that slot is empty: both without a
  // branch; only when another key holds the slot does the probe go on.
  const Slot* at = slots_ + slot;
  const bool found = at->key == key && at->root != kNoGroup;
  uint32_t root = found ? at->root : kEmptyGroup;
  uint32_t bytes = found ? at->bytes : 1;
  if (at->root != kNoGroup && at->key != key) [[unlikely]] {
    while (at->root != kNoGroup && at->key != key) {
      at = slots_ + ((at - slots_ + 1) & slotMask_);
    }
    root = at->root != kNoGroup ? at->root : kEmptyGroup;
    bytes = at->root != kNoGroup ? at->bytes : 1;
  }
  // Its first line and its last: all of a small group.
  __builtin_prefetch(trie_ + root);
  __builtin_prefetch(trie_ + root + bytes - 1);
  return root;
}

bool PrefixSieve::checkCandidates(const uint8_t* text, size_t from, size_t end,
                                  const uint32_t* candidates, size_t count,
                                  int32_t* winners, size_t* compared) const {
  // Three steps per candidate, each kAhead candidates behind the one before:
  // its slot is fetched, then its group's trie, then it is walked; by the time
  // a step needs its lines they have come, and the misses of several candidates
  // overlap rather than follow each other.
  uint64_t keys[kRing];
  uint64_t slots[kRing];
  uint32_t roots[kRing];
  for (size_t i = 0; i < count + 2 * kAhead; ++i) {
    if (i < count) {
      const size_t r = i % kRing;
      keys[r] = keyAt(text, from + candidates[i], end);
      slots[r] = (keys[r] * kSlotMultiplier) >> slotShift_;
      __builtin_prefetch(slots_ + slots[r]);
    }
    if (i >= kAhead && i - kAhead < count) {
      const size_t r = (i - kAhead) % kRing;
      roots[r] = groupOf(keys[r], slots[r]);
    }
    if (i >= 2 * kAhead && i - 2 * kAhead < count) {
      // A candidate without a group walks the empty one and finds nothing:
      // no branch on whether its key was there, which is a toss-up.
      const size_t k = i - 2 * kAhead;
      const uint32_t offset = candidates[k];
      winners[offset] =
          walk(text, from + offset, end, roots[k % kRing], compared);
      if (*compared > kMostCompared) {
        return false;
      }
    }
  }
  return true;
}

size_t PrefixSieve::scan(const uint8_t* text, size_t begin, size_t end,
                         size_t recordEnd, int32_t* winners) const {
  // No search string starts within keyLength_ - 1 bytes of the end.
  const size_t key = static_cast<size_t>(keyLength_);
  const size_t lastStart = end >= key ? end - key + 1 : 0;
  uint32_t candidates[kStretch];
  for (size_t from = begin; from < recordEnd; from += kStretch) {
    const size_t to = std::min(recordEnd, from + kStretch);
    int32_t* const stretch = winners + (from - begin);
    std::fill(stretch, stretch + (to - from), -1);
    const size_t last = std::min(to, lastStart);
    if (last <= from) {
      continue;
    }
    const size_t count = findCandidates(text, from, last, end, candidates);
    size_t compared = 0;
    if (count > kMostCandidates ||
        !checkCandidates(text, from, end, candidates, count, stretch,
                         &compared)) {
      return from;
    }
    // Many candidates whose walks end at once: the text has many of the keys
    // but little of what follows them, and the automaton, staying near its
    // root with a few rows that stay in the cache, costs less there than
    // their checks.
    if (count > kManyCandidates && compared < count) {
      return to;
    }
  }
  return recordEnd;
}
