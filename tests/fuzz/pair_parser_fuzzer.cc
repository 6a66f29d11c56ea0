// Fuzz target for the pair file parser: any bytes are a pair file. After each
// input the parser must have found what the rules of the format give, the
// table must keep its index and order invariants, the collector's one sort and
// adding the pairs one at a time must lay out the same table, and the parser
// must never write past its 1024-byte text buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pairs/pair_parser.h"
#include "pairs/pair_table.h"
#include "support/memory_file.h"
#include "support/reference_run.h"

namespace {

std::string_view stringOf(const Link* link) {
  return std::string_view(static_cast<const char*>(link->getData()),
                          static_cast<size_t>(link->getSize() - 1));
}

// Every string is stored whole with the size length + 1 and holds no NUL; both
// lists hold one link per pair found; walking searchList, no string is followed
// by one that compareNoCase ranks above it.
void checkInvariants(const PairTable& table, int64_t pairsFound,
                     const char* which) {
  int64_t links = 0;
  const Link* search = table.searchList.getHead();
  const Link* replace = table.replaceList.getHead();
  const Link* previous = nullptr;
  for (; search != nullptr && replace != nullptr;
       search = search->getNext(), replace = replace->getNext(), ++links) {
    for (const Link* link : {search, replace}) {
      check(link->getData() != nullptr && link->getSize() >= 1,
            "%s: link %lld has no string", which,
            static_cast<long long>(links));
      check(std::strlen(static_cast<const char*>(link->getData())) + 1 ==
                static_cast<size_t>(link->getSize()),
            "%s: the string at %lld holds a NUL or its size is not length + 1",
            which, static_cast<long long>(links));
    }
    check(previous == nullptr ||
              !compareNoCase(search->getData(), previous->getData()),
          "%s: the search string at %lld ranks above the one before it", which,
          static_cast<long long>(links));
    previous = search;
  }
  check(search == nullptr && replace == nullptr,
        "%s: the two lists differ in length", which);
  check(links == pairsFound, "%s: %lld links for %lld pairs found", which,
        static_cast<long long>(links), static_cast<long long>(pairsFound));
}

// The pairs of the file in the order of the literal table, which addPair
// builds one pair at a time: each at table index t is the pair order[t] of the
// file, and of two case-equal search strings side by side the earlier in the
// file comes first. With checkInvariants this is the one stable descending
// order.
void checkHoldsPairs(const PairTable& table, const std::vector<FilePair>& pairs,
                     const std::vector<int32_t>& order, const char* which) {
  const Link* search = table.searchList.getHead();
  const Link* replace = table.replaceList.getHead();
  for (size_t i = 0; i < order.size(); ++i) {
    const FilePair& pair = pairs[static_cast<size_t>(order[i])];
    check(search != nullptr && replace != nullptr &&
              stringOf(search) == pair.search &&
              stringOf(replace) == pair.replace,
          "%s: table index %zu does not hold pair %d of the file", which, i,
          order[i]);
    if (i > 0) {
      const FilePair& before = pairs[static_cast<size_t>(order[i - 1])];
      check(compareNoCase(before.search.c_str(), pair.search.c_str()) ||
                order[i - 1] < order[i],
            "%s: the case-equal search strings of pairs %d and %d stand out of "
            "file order at table index %zu",
            which, order[i - 1], order[i], i);
    }
    search = search->getNext();
    replace = replace->getNext();
  }
}

void checkSameTable(const PairTable& sorted, const PairTable& added) {
  const Link* a = sorted.searchList.getHead();
  const Link* b = added.searchList.getHead();
  const Link* ra = sorted.replaceList.getHead();
  const Link* rb = added.replaceList.getHead();
  for (size_t i = 0; a != nullptr || b != nullptr; ++i) {
    check(a != nullptr && b != nullptr && ra != nullptr && rb != nullptr &&
              a->getSize() == b->getSize() && stringOf(a) == stringOf(b) &&
              ra->getSize() == rb->getSize() && stringOf(ra) == stringOf(rb),
          "buildTable and addPair differ at table index %zu", i);
    a = a->getNext();
    b = b->getNext();
    ra = ra->getNext();
    rb = rb->getNext();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the buffer's 1024 bytes on the heap: AddressSanitizer reports any
  // write past them.
  unsigned char* textBuffer =
      new (std::nothrow) unsigned char[kMaxBracketText + 1];
  check(textBuffer != nullptr, "no memory for the text buffer");
  textBuffer[0] = 0;
  PairCollector collector;
  PairCounts counts;
  ParseResult result;
  {
    const MemoryFile file(
        std::string_view(reinterpret_cast<const char*>(data), size));
    check(file.get() != nullptr, "cannot open a stream over %zu bytes", size);
    result = readPairFile(file.get(), textBuffer, collector, counts);
  }
  delete[] textBuffer;
  PairTable sorted;
  setUpPairTable(sorted);
  collector.buildTable(sorted);

  const PlainParse plain = plainReadPairFile(data, size);
  check(result == plain.result, "result %d, the rules give %d",
        static_cast<int>(result), static_cast<int>(plain.result));
  check(counts.pairsFound == plain.counts.pairsFound &&
            counts.unmatchedSearch == plain.counts.unmatchedSearch &&
            counts.unmatchedReplace == plain.counts.unmatchedReplace,
        "counts %lld/%lld/%lld, the rules give %lld/%lld/%lld",
        static_cast<long long>(counts.pairsFound),
        static_cast<long long>(counts.unmatchedSearch),
        static_cast<long long>(counts.unmatchedReplace),
        static_cast<long long>(plain.counts.pairsFound),
        static_cast<long long>(plain.counts.unmatchedSearch),
        static_cast<long long>(plain.counts.unmatchedReplace));
  // The pairs added one at a time in file order, as the literal path keeps
  // them.
  ReferenceTable added(plain.pairs);
  checkInvariants(added.table(), counts.pairsFound, "addPair");
  checkHoldsPairs(added.table(), plain.pairs, added.tableOrder(), "addPair");
  checkInvariants(sorted, counts.pairsFound, "buildTable");
  checkHoldsPairs(sorted, plain.pairs, added.tableOrder(), "buildTable");
  checkSameTable(sorted, added.table());

  size_t longest = 0;
  for (const FilePair& pair : plain.pairs) {
    longest = pair.search.size() > longest ? pair.search.size() : longest;
  }
  check(computeMaxSearchLen(sorted) == static_cast<int16_t>(longest),
        "maxSearchLen %d, the longest search string holds %zu bytes",
        computeMaxSearchLen(sorted), longest);

  releaseTable(sorted);
  return 0;
}
