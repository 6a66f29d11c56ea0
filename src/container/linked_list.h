// LinkedList, the program's one container: a doubly linked list of Link nodes
// that point at the caller's items, with a cursor, sorted and circular modes
// and a case-insensitive prefix search. The pair table keeps its search and
// replacement strings in two of them, and the replacement loop searches the
// first at every position of the source.

#ifndef CONTAINER_LINKED_LIST_H_
#define CONTAINER_LINKED_LIST_H_

#include <cstdint>

// Indexes and counts of links. A pair table can hold far more links than 16
// bits can count, and a wrapped index would pair a search string with the wrong
// replacement.
using ListIndex = int32_t;

// The ordering predicate: true when the new item is to stand before the
// existing item.
using ListCompare = bool (*)(const void* newItem, const void* existingItem);

// One node. The item is borrowed from the caller and never copied or freed; the
// size is the caller's (string length + 1 for strings) and is stored unchanged.
class Link {
 public:
  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Each setter returns what it stored.
  Link* setNext(Link* link) { return next = link; }
  Link* setPrev(Link* link) { return prev = link; }
  const void* setData(const void* item, int16_t itemSize) {
    size = itemSize;
    return data = item;
  }

  Link* getNext() const { return next; }
  Link* getPrev() const { return prev; }
  const void* getData() const { return data; }
  int16_t getSize() const { return size; }

  // True when the link's string and the text have the same bytes, letter case
  // included; false when the link has no data. A null text counts as the empty
  // string.
  bool isEqual(const char* text) const;

  // The length of the link's string when it begins the text, A to Z matching a
  // to z; 0 when it does not, when the string is empty or when the link has no
  // data.
  int16_t matchPrefix(const char* text) const;

 private:
  Link* next = nullptr;
  Link* prev = nullptr;
  const void* data = nullptr;
  int16_t size = 0;
};

// The list. It only grows: nothing removes links, and no link is freed before
// the process ends. No count is stored; every index, count and search walks
// from the head. Insertions and sortList never move the cursor.
class LinkedList {
 public:
  LinkedList() = default;
  // Frees nothing. The program's lists live until the process ends, and the
  // temporary list of sortList must not free the links it has handed back to
  // the sorted list.
  ~LinkedList() = default;
  // Two lists sharing links would corrupt each other.
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;

  // A new link for the item placed by linkIn; ends the process through
  // memoryError when it cannot be allocated.
  Link* addItem(const void* item, int16_t size);
  // A new link for the item placed by linkAtTail; as addItem on failure.
  Link* appendItem(const void* item, int16_t size);
  // A new link for the item placed by linkAt; null, and nothing stored, when
  // the index lies beyond the end.
  Link* insertAt(ListIndex index, const void* item, int16_t size);

  // The link, at its sorted place in sorted mode with a predicate installed,
  // else at the front. The link must belong to no list and have null
  // neighbours; the same holds below.
  Link* linkIn(Link* link);
  // The link, placed as by linkIn in sorted mode, else at the tail.
  Link* linkAtTail(Link* link);
  // The link, placed before the link at the index (at the tail when the index
  // equals the number of links, at the head when it is 0 or less); null when
  // the index lies beyond the end. Sorted mode is ignored; in a closed circle
  // the index goes around.
  Link* linkAt(ListIndex index, Link* link);

  // The head or tail, null when the list is empty; the cursor does not move.
  Link* getHead() const { return head; }
  Link* getTail() const { return tail; }

  // The cursor to the head or tail; the link now under it, or null.
  Link* first();
  Link* last();

  // The link under the cursor, or null. In circular mode a null cursor is first
  // put on the head; no other operation rewinds it.
  Link* currentLink();
  // The cursor steps to its link's next or prev; the link now under it, or
  // null. A null cursor stays null.
  Link* nextLink();
  Link* prevLink();

  // As currentLink, nextLink and prevLink, giving the link's data (null when
  // there is none).
  const void* currentData();
  const void* nextData();
  const void* prevData();

  // As currentLink, nextLink and prevLink, giving the link's size (0 when there
  // is none).
  int16_t currentSize();
  int16_t nextSize();
  int16_t prevSize();

  // The link at the index (0 or less: the head; modulo the length in a closed
  // circle), with the cursor on it; null, and the cursor null, past the end of
  // a linear list or when empty.
  Link* gotoIndex(ListIndex index);
  // The index of the cursor's link (rewinding as currentLink does); with a null
  // cursor the number of links. The cursor stays on its link.
  ListIndex currentIndex();
  // The index of the link, or -1 when it is not in this list or is null. The
  // cursor stays where currentLink puts it.
  ListIndex indexOf(const Link* link);

  // Installs or replaces the predicate (null removes it); nothing is reordered,
  // no mode changes.
  void setCompare(ListCompare predicate) { compare = predicate; }
  // With a predicate installed: enters sorted mode and reorders the links by a
  // stable insertion sort that moves them. Without one nothing changes. The
  // cursor stays on its link.
  void sortList();
  // Leaves sorted mode; the order and the predicate stay.
  void clearSorted() { sorted = false; }
  // Enters circular mode, joining the tail to the head; the cursor does not
  // move.
  void makeCircular();
  // Leaves circular mode, parting the ends; the cursor does not move.
  void makeLinear();

  // The length of the first link string in list order that begins the text
  // (matchPrefix), with the cursor on that link; 0, and the cursor null, when
  // none does.
  int16_t findPrefix(const char* text);

 private:
  Link* frontInsert(Link* link);
  Link* sortedInsert(Link* link);

  Link* head = nullptr;
  Link* tail = nullptr;
  Link* current = nullptr;
  bool circular = false;
  bool sorted = false;
  ListCompare compare = nullptr;
};

#endif  // CONTAINER_LINKED_LIST_H_
