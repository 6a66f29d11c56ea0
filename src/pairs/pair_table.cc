#include "pairs/pair_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "base/fold_ascii.h"
#include "report/reporters.h"

namespace {

// The first eight folded bytes, the first the most significant, zeros past the
// end. String bytes are never 0, so a string's key is never below the key of
// one of its prefixes, and keys that differ rank the strings as compareNoCase
// does.
uint64_t sortKey(const char* text) {
  uint64_t key = 0;
  int i = 0;
  for (; i < 8 && text[i] != 0; ++i) {
    key = (key << 8) | foldAscii(text[i]);
  }
  return i == 0 ? 0 : key << (8 * (8 - i));
}

int16_t sizeOf(const char* text) {
  return static_cast<int16_t>(std::strlen(text) + 1);
}

}  // namespace

bool compareNoCase(const void* a, const void* b) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (; *x != 0 && *y != 0; ++x, ++y) {
    unsigned char fx = foldAscii(*x);
    unsigned char fy = foldAscii(*y);
    if (fx != fy) {
      return fx > fy;
    }
  }
  // All compared bytes equal: a ranks above b only when it goes on where b
  // ends.
  return *x != 0;
}

void setUpPairTable(PairTable& table) {
  table.searchList.setCompare(compareNoCase);
  table.searchList.sortList();
}

void addPair(PairTable& table, char* search, char* replace) {
  Link* link = table.searchList.addItem(search, sizeOf(search));
  // Both lists held the same number of links before the call, so the index
  // never lies beyond the end of replaceList and both insertions take place.
  ListIndex index = table.searchList.indexOf(link);
  table.replaceList.insertAt(index, replace, sizeOf(replace));
}

PairCollector::~PairCollector() {
  delete[] pairs_;
}

void PairCollector::add(char* search, char* replace) {
  add(search, sizeOf(search), replace, sizeOf(replace));
}

void PairCollector::add(char* search, int16_t searchSize, char* replace,
                        int16_t replaceSize) {
  if (count_ == capacity_) {
    size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    Pending* grown = new (std::nothrow) Pending[capacity];
    if (grown == nullptr) {
      memoryError("main", "Pair Table");
    }
    std::copy(pairs_, pairs_ + count_, grown);
    delete[] pairs_;
    pairs_ = grown;
    capacity_ = capacity;
  }
  pairs_[count_++] =
      Pending{search, replace, sortKey(search), searchSize, replaceSize};
}

void PairCollector::buildTable(PairTable& table) {
  // Sorted placement puts a new string before the first one it ranks above, so
  // the table order is the descending order of compareNoCase with equal strings
  // in file order: a stable sort gives exactly that.
  std::stable_sort(pairs_, pairs_ + count_,
                   [](const Pending& a, const Pending& b) {
                     return a.key != b.key ? a.key > b.key
                                           : compareNoCase(a.search, b.search);
                   });
  // Without a predicate a sorted list inserts at the front, so adding the pairs
  // from the last to the first lays both lists out in table order without a
  // walk.
  table.searchList.setCompare(nullptr);
  for (size_t i = count_; i-- > 0;) {
    table.searchList.addItem(pairs_[i].search, pairs_[i].searchSize);
    table.replaceList.addItem(pairs_[i].replace, pairs_[i].replaceSize);
  }
  table.searchList.setCompare(compareNoCase);
  count_ = 0;
}

int16_t computeMaxSearchLen(PairTable& table) {
  int16_t maxSearchLen = 0;
  table.searchList.first();
  while (table.searchList.currentLink() != nullptr) {
    int16_t length = static_cast<int16_t>(table.searchList.currentSize() - 1);
    if (length > maxSearchLen) {
      maxSearchLen = length;
    }
    table.searchList.nextLink();
  }
  return maxSearchLen;
}

const char* replacementAtCursor(PairTable& table) {
  table.replaceList.gotoIndex(table.searchList.currentIndex());
  return static_cast<const char*>(table.replaceList.currentData());
}

namespace {

void releaseList(LinkedList& list) {
  Link* link = list.getHead();
  while (link != nullptr) {
    Link* next = link->getNext();
    delete[] static_cast<const char*>(link->getData());
    delete link;
    link = next;
  }
}

}  // namespace

void releaseTable(PairTable& table) {
  releaseList(table.searchList);
  releaseList(table.replaceList);
}
