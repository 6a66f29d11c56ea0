#include "container/linked_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/fold_ascii.h"

namespace {

// While set, the non-throwing operator new of this test binary fails; only the
// death test sets it, in the child process.
bool failAllocations = false;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failAllocations) {
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

constexpr size_t kWalkBound = 1 << 20;

// Frees the links of a list at the end of a test; the list itself never does.
struct OwnedList {
  LinkedList list;
  OwnedList() = default;
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  ~OwnedList() {
    Link* r = list.getHead();
    while (r != nullptr) {
      Link* next = r == list.getTail() ? nullptr : r->getNext();
      delete r;
      r = next;
    }
  }
};

// The position in items of each link's data, from the head to the tail; -1 for
// data that is not in items. The bound stops a broken chain that loops without
// passing the tail.
std::vector<int> positions(const LinkedList& list,
                           const std::vector<const void*>& items) {
  std::vector<int> result;
  const Link* r = list.getHead();
  for (size_t steps = 0; r != nullptr && steps <= kWalkBound; ++steps) {
    auto found = std::find(items.begin(), items.end(), r->getData());
    result.push_back(
        found == items.end() ? -1 : static_cast<int>(found - items.begin()));
    if (r == list.getTail()) {
      break;
    }
    r = r->getNext();
  }
  return result;
}

// Every link's prev is the link before it, and the ends are joined (closed) or
// null.
testing::AssertionResult chainIsSound(const LinkedList& list, bool closed) {
  const Link* head = list.getHead();
  const Link* tail = list.getTail();
  if ((head == nullptr) != (tail == nullptr)) {
    return testing::AssertionFailure() << "only one of head and tail is null";
  }
  if (head == nullptr) {
    return testing::AssertionSuccess();
  }
  if (head->getPrev() != (closed ? tail : nullptr)) {
    return testing::AssertionFailure()
           << "the head's prev is not " << (closed ? "the tail" : "null");
  }
  if (tail->getNext() != (closed ? head : nullptr)) {
    return testing::AssertionFailure()
           << "the tail's next is not " << (closed ? "the head" : "null");
  }
  const Link* r = head;
  for (size_t index = 0; r != tail; ++index) {
    const Link* next = r->getNext();
    if (next == nullptr || index > kWalkBound) {
      return testing::AssertionFailure()
             << "the chain ends at link " << index << " before the tail";
    }
    if (next->getPrev() != r) {
      return testing::AssertionFailure()
             << "the prev of link " << index + 1 << " is wrong";
    }
    r = next;
  }
  return testing::AssertionSuccess();
}

// The cursor itself: in linear mode currentLink does not rewind it. Leaves the
// list linear.
Link* cursorOf(LinkedList& list) {
  list.makeLinear();
  return list.currentLink();
}

std::vector<const void*> pointersTo(const std::vector<int>& values) {
  std::vector<const void*> result;
  for (const int& value : values) {
    result.push_back(&value);
  }
  return result;
}

bool greaterNumber(const void* newItem, const void* existingItem) {
  return *static_cast<const int*>(newItem) >
         *static_cast<const int*>(existingItem);
}

bool smallerNumber(const void* newItem, const void* existingItem) {
  return *static_cast<const int*>(newItem) <
         *static_cast<const int*>(existingItem);
}

bool longerString(const void* newItem, const void* existingItem) {
  return std::strlen(static_cast<const char*>(newItem)) >
         std::strlen(static_cast<const char*>(existingItem));
}

bool neverBefore(const void*, const void*) {
  return false;
}

bool alwaysBefore(const void*, const void*) {
  return true;
}

// The order of the pair table's search list: descending, A to Z folded, a
// string above each of its proper prefixes.
bool descendingNoCase(const void* newItem, const void* existingItem) {
  const unsigned char* a = static_cast<const unsigned char*>(newItem);
  const unsigned char* b = static_cast<const unsigned char*>(existingItem);
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (foldAscii(*a) != foldAscii(*b)) {
      return foldAscii(*a) > foldAscii(*b);
    }
  }
  return *a != 0;
}

// The items x, y, z (and w, which tests insert), with the sizes 10, 20, 30
// and 40.
const char* const kPool[] = {"x", "y", "z", "w"};
const std::vector<const void*> kPoolItems(std::begin(kPool), std::end(kPool));
constexpr int kX = 0, kY = 1, kZ = 2, kW = 3;

int16_t poolSize(int position) {
  return static_cast<int16_t>(10 * (position + 1));
}

std::vector<int> positions(const LinkedList& list) {
  return positions(list, kPoolItems);
}

enum class Shape {
  kEmpty,
  kEmptyCircular,
  kLinear,  // x, y, z
  kClosed,  // x, y, z joined in a circle
  kOpen,    // x, y, z in circular mode, still an open chain
};

bool isCircular(Shape shape) {
  return shape != Shape::kEmpty && shape != Shape::kLinear;
}

// Fills the list in the shape and returns its links in order.
std::vector<Link*> build(LinkedList& list, Shape shape) {
  std::vector<Link*> links;
  if (shape == Shape::kEmpty || shape == Shape::kEmptyCircular) {
    if (shape == Shape::kEmptyCircular) {
      list.makeCircular();
    }
    return links;
  }
  if (shape == Shape::kOpen) {
    // The first link of a circular list stays open, and sorted placement at the
    // tail extends the chain without closing it.
    list.makeCircular();
    list.setCompare(neverBefore);
    list.sortList();
  }
  for (int position : {kX, kY, kZ}) {
    links.push_back(list.appendItem(kPool[position], poolSize(position)));
  }
  list.clearSorted();
  list.setCompare(nullptr);
  if (shape == Shape::kClosed) {
    list.makeCircular();
  }
  return links;
}

TEST(LinkedListTest, InsertionOrder) {
  enum class Setup { kSetCompare, kSortList, kDropCompare, kClearSorted };
  enum class Method { kAdd, kAppend };
  struct Row {
    const char* name;
    std::vector<Setup> setup;
    ListCompare predicate;
    Method method;
    std::vector<int> values;
    std::vector<int> expected;  // positions in values
  };
  using S = Setup;
  const Row rows[] = {
      {"addItem inserts at the front",
       {},
       nullptr,
       Method::kAdd,
       {1, 2, 3},
       {2, 1, 0}},
      {"appendItem inserts at the tail",
       {},
       nullptr,
       Method::kAppend,
       {1, 2, 3},
       {0, 1, 2}},
      {"a predicate alone does not sort",
       {S::kSetCompare},
       greaterNumber,
       Method::kAdd,
       {5, 3, 5, 7, 3},
       {4, 3, 2, 1, 0}},
      {"sorted addItem keeps equal items in insertion order",
       {S::kSetCompare, S::kSortList},
       greaterNumber,
       Method::kAdd,
       {5, 3, 5, 7, 3},
       {3, 0, 2, 1, 4}},
      {"sorted appendItem places as addItem",
       {S::kSetCompare, S::kSortList},
       greaterNumber,
       Method::kAppend,
       {5, 3, 5, 7, 3},
       {3, 0, 2, 1, 4}},
      {"sorted mode with the predicate removed inserts at the front",
       {S::kSetCompare, S::kSortList, S::kDropCompare},
       greaterNumber,
       Method::kAdd,
       {5, 3, 7},
       {2, 1, 0}},
      {"sorted appendItem with the predicate removed inserts at the front",
       {S::kSetCompare, S::kSortList, S::kDropCompare},
       greaterNumber,
       Method::kAppend,
       {5, 3, 7},
       {2, 1, 0}},
      {"sortList before any predicate leaves sorted mode off",
       {S::kSortList, S::kSetCompare},
       greaterNumber,
       Method::kAdd,
       {5, 3, 7},
       {2, 1, 0}},
      {"clearSorted returns addItem to the front",
       {S::kSetCompare, S::kSortList, S::kClearSorted},
       greaterNumber,
       Method::kAdd,
       {5, 3, 7},
       {2, 1, 0}},
      {"clearSorted returns appendItem to the tail",
       {S::kSetCompare, S::kSortList, S::kClearSorted},
       greaterNumber,
       Method::kAppend,
       {5, 3, 7},
       {0, 1, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    for (Setup step : row.setup) {
      switch (step) {
        case Setup::kSetCompare:
          list.setCompare(row.predicate);
          break;
        case Setup::kSortList:
          list.sortList();
          break;
        case Setup::kDropCompare:
          list.setCompare(nullptr);
          break;
        case Setup::kClearSorted:
          list.clearSorted();
          break;
      }
    }
    for (const int& value : row.values) {
      Link* link = row.method == Method::kAdd ? list.addItem(&value, 4)
                                              : list.appendItem(&value, 4);
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->getData(), &value);
      EXPECT_EQ(link->getSize(), 4);
    }
    EXPECT_EQ(positions(list, pointersTo(row.values)), row.expected);
    EXPECT_TRUE(chainIsSound(list, false));
  }
}

TEST(LinkedListTest, SortedAddItemByLengthPutsLongerStringsFirst) {
  const char* const words[] = {"ab", "abc", "a", "xyz"};
  OwnedList owned;
  owned.list.setCompare(longerString);
  owned.list.sortList();
  for (const char* word : words) {
    owned.list.addItem(word, static_cast<int16_t>(std::strlen(word) + 1));
  }
  const std::vector<const void*> items(std::begin(words), std::end(words));
  EXPECT_EQ(positions(owned.list, items), (std::vector<int>{1, 3, 0, 2}));
}

TEST(LinkedListTest, SortedPlacementKeepsACircleClosed) {
  struct Row {
    const char* name;
    int value;
    std::vector<int> expected;  // positions in 7, 5, 3 and the new value
  };
  const Row rows[] = {
      {"before no link: the new tail", 1, {0, 1, 2, 3}},
      {"before the head: the new head", 9, {3, 0, 1, 2}},
      {"between two links", 4, {0, 1, 3, 2}},
      {"after an equal item", 5, {0, 1, 3, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    std::vector<int> values = {7, 5, 3, row.value};
    for (int i = 0; i < 3; ++i) {
      list.appendItem(&values[i], 4);
    }
    list.makeCircular();
    list.setCompare(greaterNumber);
    list.sortList();
    list.addItem(&values[3], 4);
    EXPECT_EQ(positions(list, pointersTo(values)), row.expected);
    EXPECT_TRUE(chainIsSound(list, true));
  }
}

TEST(LinkedListTest, InsertAtPlacesBeforeTheLinkAtTheIndex) {
  struct Row {
    const char* name;
    Shape shape;
    int count;  // links of x, y, z taken into the list
    ListIndex index;
    bool inserted;
    std::vector<int> expected;
  };
  const Row rows[] = {
      {"index 0 gives a new head", Shape::kLinear, 2, 0, true, {kW, kX, kY}},
      {"a negative index counts as 0",
       Shape::kLinear,
       2,
       -3,
       true,
       {kW, kX, kY}},
      {"a middle index takes that index",
       Shape::kLinear,
       2,
       1,
       true,
       {kX, kW, kY}},
      {"the length gives a new tail", Shape::kLinear, 2, 2, true, {kX, kY, kW}},
      {"beyond the end inserts nothing", Shape::kLinear, 2, 3, false, {kX, kY}},
      {"far beyond the end inserts nothing",
       Shape::kLinear,
       2,
       40000,
       false,
       {kX, kY}},
      {"index 0 of an empty list", Shape::kEmpty, 0, 0, true, {kW}},
      {"index 1 of an empty list", Shape::kEmpty, 0, 1, false, {}},
      {"the length of a circle goes before the head",
       Shape::kClosed,
       3,
       3,
       true,
       {kW, kX, kY, kZ}},
      {"past the length of a circle goes around",
       Shape::kClosed,
       3,
       4,
       true,
       {kX, kW, kY, kZ}},
      {"a middle index of a circle",
       Shape::kClosed,
       3,
       2,
       true,
       {kX, kY, kW, kZ}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    for (int position = 0; position < row.count; ++position) {
      list.appendItem(kPool[position], poolSize(position));
    }
    if (isCircular(row.shape)) {
      list.makeCircular();
    }
    Link* link = list.insertAt(row.index, kPool[kW], poolSize(kW));
    if (row.inserted) {
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->getData(), kPool[kW]);
      EXPECT_EQ(link->getSize(), poolSize(kW));
    } else {
      EXPECT_EQ(link, nullptr);
    }
    EXPECT_EQ(positions(list), row.expected);
    EXPECT_TRUE(chainIsSound(list, isCircular(row.shape)));
  }
}

TEST(LinkedListTest,
     ParallelInsertionKeepsEachReplacementAtItsSearchStringsIndex) {
  struct Pair {
    const char* search;
    const char* replace;
  };
  const Pair pairs[] = {{"a", "1"}, {"abc", "2"}, {"ab", "3"},
                        {"b", "4"}, {"ABC", "5"}, {"", "6"}};
  OwnedList search;
  OwnedList replace;
  search.list.setCompare(descendingNoCase);
  search.list.sortList();
  for (const Pair& pair : pairs) {
    Link* link = search.list.addItem(
        pair.search, static_cast<int16_t>(std::strlen(pair.search) + 1));
    ListIndex index = search.list.indexOf(link);
    ASSERT_GE(index, 0);
    ASSERT_NE(replace.list.insertAt(
                  index, pair.replace,
                  static_cast<int16_t>(std::strlen(pair.replace) + 1)),
              nullptr);
  }

  std::vector<std::string> searchOrder;
  std::vector<std::string> replaceOrder;
  search.list.first();
  replace.list.first();
  while (search.list.currentLink() != nullptr &&
         replace.list.currentLink() != nullptr) {
    searchOrder.push_back(static_cast<const char*>(search.list.currentData()));
    replaceOrder.push_back(
        static_cast<const char*>(replace.list.currentData()));
    search.list.nextLink();
    replace.list.nextLink();
  }
  EXPECT_EQ(searchOrder,
            (std::vector<std::string>{"b", "abc", "ABC", "ab", "a", ""}));
  EXPECT_EQ(replaceOrder,
            (std::vector<std::string>{"4", "2", "5", "3", "1", "6"}));

  struct Lookup {
    const char* text;
    int16_t length;
    const char* replacement;
  };
  const Lookup lookups[] = {
      {"ABCD", 3, "2"}, {"AX", 1, "1"},    {"abx", 2, "3"},
      {"b", 1, "4"},    {"q", 0, nullptr},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.text);
    ASSERT_EQ(search.list.findPrefix(lookup.text), lookup.length);
    if (lookup.length == 0) {
      continue;
    }
    ASSERT_NE(replace.list.gotoIndex(search.list.currentIndex()), nullptr);
    EXPECT_STREQ(static_cast<const char*>(replace.list.currentData()),
                 lookup.replacement);
  }
}

TEST(LinkedListTest, GotoIndex) {
  struct Row {
    const char* name;
    Shape shape;
    ListIndex index;
    int expected;  // position of the result, -1 for null
  };
  const Row rows[] = {
      {"empty list", Shape::kEmpty, 0, -1},
      {"empty circular list", Shape::kEmptyCircular, 2, -1},
      {"negative index gives the head", Shape::kLinear, -1, kX},
      {"index 0", Shape::kLinear, 0, kX},
      {"index 1", Shape::kLinear, 1, kY},
      {"last index", Shape::kLinear, 2, kZ},
      {"the length is past the end", Shape::kLinear, 3, -1},
      {"far past the end", Shape::kLinear, 40000, -1},
      {"circle: the length wraps to the head", Shape::kClosed, 3, kX},
      {"circle: one past the length", Shape::kClosed, 4, kY},
      {"circle: many times around", Shape::kClosed, 301, kY},
      {"circle: negative index", Shape::kClosed, -2, kX},
      {"open chain wraps like a circle", Shape::kOpen, 3, kX},
      {"open chain one past the length", Shape::kOpen, 4, kY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    std::vector<Link*> links = build(list, row.shape);
    Link* expected = row.expected < 0 ? nullptr : links[row.expected];
    EXPECT_EQ(list.gotoIndex(row.index), expected);
    EXPECT_EQ(cursorOf(list), expected);
  }
}

TEST(LinkedListTest, CurrentIndex) {
  enum class Cursor { kNeverSet, kOnY, kOnZ, kOffTheEnd };
  struct Row {
    const char* name;
    Shape shape;
    Cursor cursor;
    ListIndex expected;
    int cursorAfter;  // position, -1 for null
  };
  const Row rows[] = {
      {"empty list", Shape::kEmpty, Cursor::kNeverSet, 0, -1},
      {"cursor on a middle link", Shape::kLinear, Cursor::kOnY, 1, kY},
      {"cursor on the tail", Shape::kLinear, Cursor::kOnZ, 2, kZ},
      {"off the end counts every link", Shape::kLinear, Cursor::kOffTheEnd, 3,
       -1},
      {"circle: cursor on the tail", Shape::kClosed, Cursor::kOnZ, 2, kZ},
      {"circle: a null cursor rewinds to the head", Shape::kClosed,
       Cursor::kNeverSet, 0, kX},
      {"open chain: cursor on the tail", Shape::kOpen, Cursor::kOnZ, 2, kZ},
      {"open chain: off the end rewinds", Shape::kOpen, Cursor::kOffTheEnd, 0,
       kX},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    std::vector<Link*> links = build(list, row.shape);
    switch (row.cursor) {
      case Cursor::kNeverSet:
        break;
      case Cursor::kOnY:
        list.gotoIndex(1);
        break;
      case Cursor::kOnZ:
        list.last();
        break;
      case Cursor::kOffTheEnd:
        list.last();
        list.nextLink();
        break;
    }
    EXPECT_EQ(list.currentIndex(), row.expected);
    EXPECT_EQ(cursorOf(list),
              row.cursorAfter < 0 ? nullptr : links[row.cursorAfter]);
  }
}

TEST(LinkedListTest, IndexOf) {
  enum class Target { kX, kY, kZ, kForeign, kNull };
  struct Row {
    const char* name;
    Shape shape;
    Target target;
    bool cursorOnY;  // else the cursor stays null from construction
    ListIndex expected;
    int cursorAfter;  // position, -1 for null
  };
  const Row rows[] = {
      {"head", Shape::kLinear, Target::kX, true, 0, kY},
      {"middle", Shape::kLinear, Target::kY, true, 1, kY},
      {"tail", Shape::kLinear, Target::kZ, true, 2, kY},
      {"a link of another list", Shape::kLinear, Target::kForeign, true, -1,
       kY},
      {"null", Shape::kLinear, Target::kNull, true, -1, kY},
      {"a null cursor stays null", Shape::kLinear, Target::kZ, false, 2, -1},
      {"empty list", Shape::kEmpty, Target::kForeign, false, -1, -1},
      {"circle: tail", Shape::kClosed, Target::kZ, true, 2, kY},
      {"circle: a link of another list", Shape::kClosed, Target::kForeign, true,
       -1, kY},
      {"circle: a null cursor rewinds to the head", Shape::kClosed,
       Target::kNull, false, -1, kX},
      {"open chain: a link of another list", Shape::kOpen, Target::kForeign,
       true, -1, kY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    OwnedList other;
    LinkedList& list = owned.list;
    std::vector<Link*> links = build(list, row.shape);
    Link* foreign = other.list.appendItem(kPool[kX], poolSize(kX));
    Link* target = nullptr;
    switch (row.target) {
      case Target::kX:
      case Target::kY:
      case Target::kZ:
        target = links[static_cast<int>(row.target)];
        break;
      case Target::kForeign:
        target = foreign;
        break;
      case Target::kNull:
        break;
    }
    if (row.cursorOnY) {
      list.gotoIndex(1);
    }
    EXPECT_EQ(list.indexOf(target), row.expected);
    EXPECT_EQ(cursorOf(list),
              row.cursorAfter < 0 ? nullptr : links[row.cursorAfter]);
  }
}

TEST(LinkedListTest, CursorWalks) {
  enum class Op {
    kFirst,
    kLast,
    kCurrentLink,
    kNextLink,
    kPrevLink,
    kCurrentData,
    kNextData,
    kPrevData,
    kCurrentSize,
    kNextSize,
    kPrevSize,
  };
  struct Step {
    Op op;
    int expected;  // position of the link, item or size; -1 for null or 0
  };
  struct Row {
    const char* name;
    Shape shape;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"circle: forward around from the head",
       Shape::kClosed,
       {{Op::kFirst, kX},
        {Op::kNextLink, kY},
        {Op::kNextLink, kZ},
        {Op::kNextLink, kX}}},
      {"circle: back from the head reaches the tail",
       Shape::kClosed,
       {{Op::kFirst, kX},
        {Op::kPrevLink, kZ},
        {Op::kPrevData, kY},
        {Op::kPrevSize, kX}}},
      {"circle: only the current operations rewind a null cursor",
       Shape::kClosed,
       {{Op::kNextData, -1},
        {Op::kPrevLink, -1},
        {Op::kNextSize, -1},
        {Op::kCurrentData, kX},
        {Op::kNextLink, kY}}},
      {"circle: currentSize rewinds",
       Shape::kClosed,
       {{Op::kCurrentSize, kX}, {Op::kNextData, kY}}},
      {"circle: currentLink rewinds", Shape::kClosed, {{Op::kCurrentLink, kX}}},
      {"linear: stepping off the tail stays off",
       Shape::kLinear,
       {{Op::kLast, kZ},
        {Op::kNextLink, -1},
        {Op::kCurrentData, -1},
        {Op::kPrevLink, -1},
        {Op::kNextData, -1},
        {Op::kCurrentSize, -1},
        {Op::kFirst, kX}}},
      {"linear: stepping off the head stays off",
       Shape::kLinear,
       {{Op::kFirst, kX},
        {Op::kPrevData, -1},
        {Op::kCurrentLink, -1},
        {Op::kLast, kZ}}},
      {"linear: data and size steps move as link steps",
       Shape::kLinear,
       {{Op::kFirst, kX},
        {Op::kNextData, kY},
        {Op::kNextSize, kZ},
        {Op::kPrevData, kY},
        {Op::kPrevSize, kX},
        {Op::kCurrentSize, kX},
        {Op::kCurrentData, kX}}},
      {"open chain: forward from its last link gives null, then rewinds",
       Shape::kOpen,
       {{Op::kLast, kZ},
        {Op::kNextLink, -1},
        {Op::kNextLink, -1},
        {Op::kCurrentLink, kX}}},
      {"empty circular list",
       Shape::kEmptyCircular,
       {{Op::kFirst, -1},
        {Op::kCurrentLink, -1},
        {Op::kCurrentSize, -1},
        {Op::kNextData, -1}}},
      {"empty list", Shape::kEmpty, {{Op::kLast, -1}, {Op::kCurrentData, -1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    std::vector<Link*> links = build(list, row.shape);
    auto positionOfLink = [&](const Link* link) {
      auto found = std::find(links.begin(), links.end(), link);
      return found == links.end() ? -1
                                  : static_cast<int>(found - links.begin());
    };
    auto positionOfItem = [](const void* item) {
      auto found = std::find(kPoolItems.begin(), kPoolItems.end(), item);
      return found == kPoolItems.end()
                 ? -1
                 : static_cast<int>(found - kPoolItems.begin());
    };
    auto positionOfSize = [](int16_t size) {
      return size == 0 ? -1 : size / 10 - 1;
    };
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      int actual = 0;
      switch (row.steps[i].op) {
        case Op::kFirst:
          actual = positionOfLink(list.first());
          break;
        case Op::kLast:
          actual = positionOfLink(list.last());
          break;
        case Op::kCurrentLink:
          actual = positionOfLink(list.currentLink());
          break;
        case Op::kNextLink:
          actual = positionOfLink(list.nextLink());
          break;
        case Op::kPrevLink:
          actual = positionOfLink(list.prevLink());
          break;
        case Op::kCurrentData:
          actual = positionOfItem(list.currentData());
          break;
        case Op::kNextData:
          actual = positionOfItem(list.nextData());
          break;
        case Op::kPrevData:
          actual = positionOfItem(list.prevData());
          break;
        case Op::kCurrentSize:
          actual = positionOfSize(list.currentSize());
          break;
        case Op::kNextSize:
          actual = positionOfSize(list.nextSize());
          break;
        case Op::kPrevSize:
          actual = positionOfSize(list.prevSize());
          break;
      }
      EXPECT_EQ(actual, row.steps[i].expected);
    }
  }
}

TEST(LinkedListTest,
     FirstLinkOfACircularListStaysOpenUntilFrontOrTailInsertion) {
  enum class Method { kAdd, kAppend, kInsertAtEnd };
  struct Row {
    const char* name;
    ListCompare sortedBy;  // null: sorted mode off
    Method second;
    std::vector<int> expected;
    bool closed;
  };
  const Row rows[] = {
      {"front insertion closes", nullptr, Method::kAdd, {kY, kX}, true},
      {"tail insertion closes", nullptr, Method::kAppend, {kX, kY}, true},
      {"insertion at an index extends the chain",
       nullptr,
       Method::kInsertAtEnd,
       {kX, kY},
       false},
      {"sorted placement at the tail extends the chain",
       neverBefore,
       Method::kAdd,
       {kX, kY},
       false},
      {"sorted placement at the head extends the chain",
       alwaysBefore,
       Method::kAdd,
       {kY, kX},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    list.makeCircular();
    if (row.sortedBy != nullptr) {
      list.setCompare(row.sortedBy);
      list.sortList();
    }
    Link* firstLink = list.addItem(kPool[kX], poolSize(kX));
    EXPECT_EQ(firstLink->getNext(), nullptr);
    EXPECT_EQ(firstLink->getPrev(), nullptr);
    switch (row.second) {
      case Method::kAdd:
        list.addItem(kPool[kY], poolSize(kY));
        break;
      case Method::kAppend:
        list.appendItem(kPool[kY], poolSize(kY));
        break;
      case Method::kInsertAtEnd:
        list.insertAt(1, kPool[kY], poolSize(kY));
        break;
    }
    EXPECT_EQ(positions(list), row.expected);
    EXPECT_TRUE(chainIsSound(list, row.closed));
  }
}

TEST(LinkedListTest, MakeCircularJoinsAndMakeLinearPartsTheEnds) {
  const struct {
    const char* name;
    Shape shape;
  } rows[] = {
      {"linear list", Shape::kLinear},
      {"open chain", Shape::kOpen},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    build(list, row.shape);
    Link* cursor = list.gotoIndex(1);
    list.makeCircular();
    EXPECT_TRUE(chainIsSound(list, true));
    EXPECT_EQ(list.currentLink(), cursor);
    list.makeLinear();
    EXPECT_TRUE(chainIsSound(list, false));
    EXPECT_EQ(list.currentLink(), cursor);
    EXPECT_EQ(positions(list), (std::vector<int>{kX, kY, kZ}));
  }

  OwnedList single;
  Link* only = single.list.appendItem(kPool[kX], poolSize(kX));
  single.list.makeCircular();
  EXPECT_EQ(only->getNext(), only);
  EXPECT_EQ(only->getPrev(), only);
}

TEST(LinkedListTest, SortListMovesTheLinksStablyAndKeepsTheCursor) {
  struct Row {
    const char* name;
    bool circular;
    ListCompare predicate;
    std::vector<int> values;
    int cursorAt;               // position in values
    std::vector<int> expected;  // positions in values
  };
  const Row rows[] = {
      {"circle z, x, y", true, smallerNumber, {3, 1, 2}, 0, {1, 2, 0}},
      {"equal items keep their order",
       false,
       smallerNumber,
       {2, 1, 2, 1},
       2,
       {1, 3, 0, 2}},
      {"reversed", false, smallerNumber, {5, 4, 3, 2, 1}, 4, {4, 3, 2, 1, 0}},
      {"already in order", true, smallerNumber, {1, 2, 3}, 1, {0, 1, 2}},
      {"a single link of a circle", true, smallerNumber, {1}, 0, {0}},
      {"no predicate changes nothing", false, nullptr, {3, 1, 2}, 1, {0, 1, 2}},
  };
  const int large = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    std::vector<Link*> links;
    for (const int& value : row.values) {
      links.push_back(list.appendItem(&value, 4));
    }
    if (row.circular) {
      list.makeCircular();
    }
    list.gotoIndex(row.cursorAt);
    list.setCompare(row.predicate);
    list.sortList();

    std::vector<const void*> items = pointersTo(row.values);
    EXPECT_EQ(positions(list, items), row.expected);
    EXPECT_TRUE(chainIsSound(list, row.circular));
    EXPECT_EQ(list.currentLink(), links[row.cursorAt]);
    // The same links, moved: none was copied or replaced.
    for (size_t i = 0; i < row.expected.size(); ++i) {
      EXPECT_EQ(list.indexOf(links[row.expected[i]]),
                static_cast<ListIndex>(i));
    }

    // Sorted mode is on after a sort with a predicate: a largest item goes to
    // the tail, not the front.
    list.addItem(&large, 4);
    items.push_back(&large);
    std::vector<int> order = positions(list, items);
    ASSERT_FALSE(order.empty());
    int largePosition = static_cast<int>(row.values.size());
    EXPECT_EQ(row.predicate != nullptr ? order.back() : order.front(),
              largePosition);
    EXPECT_TRUE(chainIsSound(list, row.circular));
  }
}

TEST(LinkedListTest, InsertionsAndSortListNeverMoveTheCursor) {
  enum class Placement { kLinear, kClosed };
  struct Row {
    const char* name;
    bool sorted;  // by greaterNumber over the list 3, 2, 1
    void (*insert)(LinkedList& list);
  };
  static const int kItem5 = 5, kItem2 = 2, kItem0 = 0;
  const Row rows[] = {
      {"addItem at the front", false,
       [](LinkedList& l) { l.addItem(&kItem5, 4); }},
      {"appendItem at the tail", false,
       [](LinkedList& l) { l.appendItem(&kItem5, 4); }},
      {"sorted addItem before the cursor's link", true,
       [](LinkedList& l) { l.addItem(&kItem5, 4); }},
      {"sorted addItem right after the cursor's link", true,
       [](LinkedList& l) { l.addItem(&kItem2, 4); }},
      {"sorted addItem at the tail", true,
       [](LinkedList& l) { l.addItem(&kItem0, 4); }},
      {"insertAt the cursor's index", false,
       [](LinkedList& l) { l.insertAt(1, &kItem5, 4); }},
      {"insertAt just after the cursor's link", false,
       [](LinkedList& l) { l.insertAt(2, &kItem5, 4); }},
      {"insertAt the length", false,
       [](LinkedList& l) { l.insertAt(3, &kItem5, 4); }},
      {"sortList reordering around it", false,
       [](LinkedList& l) {
         l.setCompare(smallerNumber);
         l.sortList();
       }},
  };
  const int values[] = {3, 2, 1};
  for (Placement placement : {Placement::kLinear, Placement::kClosed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) +
                   (placement == Placement::kClosed ? " (circle)" : ""));
      OwnedList owned;
      LinkedList& list = owned.list;
      for (const int& value : values) {
        list.appendItem(&value, 4);
      }
      if (placement == Placement::kClosed) {
        list.makeCircular();
      }
      if (row.sorted) {
        list.setCompare(greaterNumber);
        list.sortList();
      }
      Link* cursor = list.gotoIndex(1);
      row.insert(list);
      EXPECT_EQ(list.currentLink(), cursor);
      EXPECT_TRUE(chainIsSound(list, placement == Placement::kClosed));
    }
  }
}

TEST(LinkedListTest, FindPrefix) {
  struct Row {
    const char* name;
    std::vector<const char*> words;
    bool circular;
    const char* text;
    int16_t expected;
    int cursorAt;  // position in words, -1 for null
  };
  const Row rows[] = {
      {"the first matching link wins",
       {"abc", "ab", "a"},
       false,
       "ABDxyz",
       2,
       1},
      {"no link begins the text", {"abc", "ab", "a"}, false, "xyz", 0, -1},
      {"a shorter link earlier in the list wins",
       {"a", "ab", "abc"},
       false,
       "abc",
       1,
       0},
      {"an empty link string never matches", {"", "a"}, false, "a", 1, 1},
      {"an empty text matches nothing", {"", "a"}, false, "", 0, -1},
      {"empty list", {}, false, "a", 0, -1},
      {"circle: a match on the tail", {"abc", "ab", "a"}, true, "Ax", 1, 2},
      {"circle: no match stops after the tail",
       {"abc", "ab", "a"},
       true,
       "xyz",
       0,
       -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedList owned;
    LinkedList& list = owned.list;
    std::vector<Link*> links;
    for (const char* word : row.words) {
      links.push_back(
          list.appendItem(word, static_cast<int16_t>(std::strlen(word) + 1)));
    }
    if (row.circular) {
      list.makeCircular();
    }
    list.last();
    EXPECT_EQ(list.findPrefix(row.text), row.expected);
    EXPECT_EQ(cursorOf(list), row.cursorAt < 0 ? nullptr : links[row.cursorAt]);
  }
}

TEST(LinkedListTest, MatchPrefix) {
  struct Row {
    const char* name;
    const char* linkString;  // null: a link without data
    const char* text;
    int16_t expected;
  };
  const std::string long300(300, 'q');
  const std::string long300Text = std::string(300, 'Q') + "more";
  const std::string long300Mismatch = std::string(299, 'q') + "r";
  const Row rows[] = {
      {"letters fold both ways", "Ab", "aBc", 2},
      {"the whole text", "abc", "abc", 3},
      {"a link string longer than the text", "abc", "ab", 0},
      {"a difference in the last byte", "abd", "abc", 0},
      {"an empty link string", "", "abc", 0},
      {"A folds to a", "A", "a", 1},
      {"Z folds to z", "z", "Z", 1},
      {"@ below A does not fold", "@", "`", 0},
      {"[ above Z does not fold", "[", "{", 0},
      {"0x8E does not match 0x84", "\x8E", "\x84", 0},
      {"0x84 does not match 0x8E", "\x84", "\x8E", 0},
      {"high bytes match themselves", "\x8E\xFF", "\x8E\xFFz", 2},
      {"a 300-byte string gives its full length", long300.c_str(),
       long300Text.c_str(), 300},
      {"a 300-byte string differing in its last byte", long300Mismatch.c_str(),
       long300Text.c_str(), 0},
      {"the text ends at its NUL: one byte matches", "a", "a\0b", 1},
      {"the text ends at its NUL: two bytes do not", "ab", "a\0b", 0},
      {"a null text", "a", nullptr, 0},
      {"a link without data", nullptr, "abc", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Link link;
    if (row.linkString != nullptr) {
      link.setData(row.linkString,
                   static_cast<int16_t>(std::strlen(row.linkString) + 1));
    }
    EXPECT_EQ(link.matchPrefix(row.text), row.expected);
  }
}

TEST(LinkedListTest, IsEqual) {
  struct Row {
    const char* name;
    const char* linkString;  // null: a link without data
    const char* text;
    bool expected;
  };
  const Row rows[] = {
      {"same bytes", "ab", "ab", true},
      {"letter case counts", "ab", "Ab", false},
      {"a longer text", "ab", "abc", false},
      {"a shorter text", "abc", "ab", false},
      {"high bytes", "\xE9", "\xE9", true},
      {"two empty strings", "", "", true},
      {"a null text is empty", "", nullptr, true},
      {"a null text against a string", "a", nullptr, false},
      {"a link without data", nullptr, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Link link;
    if (row.linkString != nullptr) {
      link.setData(row.linkString,
                   static_cast<int16_t>(std::strlen(row.linkString) + 1));
    }
    EXPECT_EQ(link.isEqual(row.text), row.expected);
  }
}

TEST(LinkedListTest, IndexesPastSixteenBitsDoNotWrap) {
  constexpr int kCount = 50000;
  std::vector<int> values(kCount);
  OwnedList owned;
  LinkedList& list = owned.list;
  for (int i = 0; i < kCount; ++i) {
    values[i] = i;
    list.appendItem(&values[i], 4);
  }
  EXPECT_EQ(list.indexOf(list.getTail()), kCount - 1);
  list.last();
  EXPECT_EQ(list.currentIndex(), kCount - 1);
  EXPECT_EQ(list.currentLink(), list.getTail());

  const struct {
    ListIndex index;
    const void* expected;
  } gotos[] = {
      {32767, &values[32767]}, {32768, &values[32768]},
      {40000, &values[40000]}, {kCount - 1, &values[kCount - 1]},
      {kCount, nullptr},
  };
  for (const auto& row : gotos) {
    SCOPED_TRACE(row.index);
    Link* link = list.gotoIndex(row.index);
    EXPECT_EQ(link != nullptr ? link->getData() : nullptr, row.expected);
  }

  const int extra = -1;
  Link* inserted = list.insertAt(40000, &extra, 4);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(list.indexOf(inserted), 40000);
  EXPECT_EQ(list.gotoIndex(40001)->getData(), &values[40000]);
}

TEST(LinkedListDeathTest, AFailedAllocationReportsNewLinkInLinkedList) {
  struct Row {
    const char* name;
    void (*insert)(LinkedList& list);
  };
  static const int kItem = 1;
  const Row rows[] = {
      {"addItem", [](LinkedList& l) { l.addItem(&kItem, 4); }},
      {"appendItem", [](LinkedList& l) { l.appendItem(&kItem, 4); }},
      {"insertAt", [](LinkedList& l) { l.insertAt(0, &kItem, 4); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinkedList list;
    // The message goes to standard output; the death test reads the child's
    // standard error.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          failAllocations = true;
          row.insert(list);
        },
        testing::ExitedWithCode(1),
        "ERROR: unable to allocate memory for New Link in LinkedList");
  }
}

}  // namespace
