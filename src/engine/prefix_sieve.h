// The prefix sieve of the matcher: for large tables whose search strings are
// all a few bytes long or more, a hashed filter of their folded first bytes
// finds the few positions where one may start, and a forward walk over a trie
// of the strings finds the longest one at each. Both look at a few cache lines
// per candidate, where the automaton looks up a row all over a large table at
// every byte.

#ifndef ENGINE_PREFIX_SIEVE_H_
#define ENGINE_PREFIX_SIEVE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/aligned_memory.h"
#include "engine/simd/vector_set.h"

// The folded first bytes of every search string (as many as the shortest has,
// at most eight), each string's key,
// go into a blocked Bloom filter and into a hash table of groups; a group holds
// the trie of what follows the key in its strings, edges labelled with whole
// runs of bytes (one edge for the rest of a string that shares no more than its
// key with another). A position whose bytes pass the filter is a candidate; its
// key is looked up, and the walk down its group's trie finds the longest search
// string there, in as many steps as the trie has branches on the way.
//
// The checks of the candidates go in step: one candidate's slot is fetched
// while another's trie is and a third is walked, so that their misses overlap
// in time.
class PrefixSieve {
 public:
  // Picks the widest kernel the processor runs.
  PrefixSieve();
  ~PrefixSieve();
  PrefixSieve(const PrefixSieve&) = delete;
  PrefixSieve& operator=(const PrefixSieve&) = delete;

  // The longest key: the first eight bytes, one 64-bit word.
  static constexpr int kMaxKeyLength = 8;

  // Builds the sieve from `count` search strings in table order; empty ones
  // never match. A table whose strings are all empty, or one with a string
  // longer than 65535 bytes, leaves the sieve unusable. Returns false when
  // memory cannot be had (the sieve is then unusable too).
  bool build(const std::string_view* searches, int32_t count);

  bool usable() const { return slots_ != nullptr; }
  // The filter's kernel: one position at a time, or eight with AVX2 where the
  // cap (for tests and benchmarks; AVX2 unless set) and the processor allow.
  VectorSet vectors() const { return vectors_; }
  void setVectors(VectorSet cap);
  // Frees everything; the sieve is then unusable.
  void clear();

  // As ReverseAutomaton::scanBackward over text[begin, end): for the positions
  // from begin on sets winners[p - begin] to the table index of the longest
  // search string that starts at p and lies inside text[p, end), or -1, and
  // returns where it stopped: recordEnd, or the start of a stretch of positions
  // where the candidates were too many, or their walks too long, for the sieve
  // to pay, or the end of one where they were many and their walks short. The
  // positions from there on are left for the automaton. Only when usable().
  size_t scan(const uint8_t* text, size_t begin, size_t end, size_t recordEnd,
              int32_t* winners) const;

  // The positions the sieve takes at a time, and the most candidates and the
  // most bytes their walks may compare among them before the sieve gives the
  // rest of the stretch to the automaton: about as many steps as the
  // automaton would take there. The sieve also stops after a stretch with
  // more than kManyCandidates candidates whose walks compare fewer bytes than
  // there are candidates.
  static constexpr size_t kStretch = 2048;
  static constexpr size_t kMostCandidates = kStretch / 4;
  static constexpr size_t kMostCompared = 8 * kStretch;
  static constexpr size_t kManyCandidates = kStretch / 16;

 private:
  // A node of a group's trie: the edge into it, labelled with `length` bytes
  // from trie_ + label of which `lead` is the first (none for a group's
  // root), the search string that ends there (-1 for none), and its children,
  // the nodes from trie_ + firstChild on, sorted by lead. A node has fewer
  // than 256 children: its leads are folded bytes, all different.
  struct Node {
    uint32_t label;
    uint16_t length;
    uint8_t childCount;
    uint8_t lead;
    uint32_t firstChild;
    int32_t winner;
  };
  static_assert(sizeof(Node) == 16);
  // A group in the hash table: its key (the key's bytes, the first in the low
  // bits), where its root stands in trie_ and how many bytes the group takes
  // there; root is kNoGroup in an empty slot.
  struct Slot {
    uint64_t key;
    uint32_t root;
    uint32_t bytes;
  };
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  // Where the tries start: a group without strings, whose root the keys
  // without a group take.
  static constexpr uint32_t kEmptyGroup = 0;
  // A string while the sieve is built: its folded bytes at `offset` in the
  // build's text.
  struct Entry;
  class Builder;

  bool allocateBlock(uint32_t groups, size_t trieBytes);
  void addToFilter(uint64_t key);
  Slot* slotFor(uint64_t key);
  // The folded bytes of the key at `at`, which has keyLength_ bytes before
  // end.
  uint64_t keyAt(const uint8_t* text, size_t at, size_t end) const;
  // Writes the offsets from `from` of the candidates among the positions
  // [from, to), each with keyLength_ bytes before end, to `candidates`;
  // returns how many.
  size_t findCandidates(const uint8_t* text, size_t from, size_t to, size_t end,
                        uint32_t* candidates) const;
  // Sets winners[offset] for each of the `count` candidate offsets from
  // `from`, adding the bytes the walks compare to *compared; false, with some
  // unset, once that passes kMostCompared.
  bool checkCandidates(const uint8_t* text, size_t from, size_t end,
                       const uint32_t* candidates, size_t count,
                       int32_t* winners, size_t* compared) const;
  // The root of the group of `key`, whose slot is `slot` or after it, or
  // kEmptyGroup; starts fetching the group's trie.
  uint32_t groupOf(uint64_t key, uint64_t slot) const;
  // The child of `node` whose edge starts with `byte`, or null.
  const Node* childOf(const Node* node, uint8_t byte) const;
  // The longest search string at `at` of the group whose root is given, or
  // -1.
  int32_t walk(const uint8_t* text, size_t at, size_t end, uint32_t root,
               size_t* compared) const;

  VectorSet vectors_ = VectorSet::kScalar;
  // Marks the whole groups it can; the scalar marker marks the rest.
  size_t (*marker_)(const uint32_t*, uint64_t, const uint8_t*, size_t, size_t,
                    size_t, uint64_t*) = nullptr;
  // Everything the scan reads, in one block: the filter, the slots, and the
  // tries, each group's nodes breadth first and then its labels, so that a
  // small group is a cache line or two.
  AlignedBuffer block_;
  int keyLength_ = 0;
  uint64_t keyMask_ = 0;
  // The filter: 32-bit blocks, two bits of one block for each key.
  uint32_t* filter_ = nullptr;
  Slot* slots_ = nullptr;
  uint64_t slotMask_ = 0;
  int slotShift_ = 64;
  uint8_t* trie_ = nullptr;
};

#endif  // ENGINE_PREFIX_SIEVE_H_
