#include "container/linked_list.h"

#include <cstring>
#include <new>

#include "base/fold_ascii.h"
#include "report/reporters.h"

namespace {

Link* newLink(const void* item, int16_t size) {
  Link* link = new (std::nothrow) Link;
  if (link == nullptr) {
    memoryError("LinkedList", "New Link");
  }
  link->setData(item, size);
  return link;
}

}  // namespace

bool Link::isEqual(const char* text) const {
  if (data == nullptr) {
    return false;
  }
  return std::strcmp(static_cast<const char*>(data),
                     text != nullptr ? text : "") == 0;
}

int16_t Link::matchPrefix(const char* text) const {
  if (data == nullptr || text == nullptr) {
    return 0;
  }
  const unsigned char* string = static_cast<const unsigned char*>(data);
  const unsigned char* window = reinterpret_cast<const unsigned char*>(text);
  // findPrefix tries link after link at every position of the source, so this
  // stops at the first differing byte instead of measuring both lengths first.
  // A text shorter than the string shows up as its NUL facing a byte of the
  // string, which never folds to 0: a mismatch.
  size_t n = 0;
  while (string[n] != 0) {
    if (foldAscii(string[n]) != foldAscii(window[n])) {
      return 0;
    }
    ++n;
  }
  return static_cast<int16_t>(n);
}

Link* LinkedList::addItem(const void* item, int16_t size) {
  return linkIn(newLink(item, size));
}

Link* LinkedList::appendItem(const void* item, int16_t size) {
  return linkAtTail(newLink(item, size));
}

Link* LinkedList::insertAt(ListIndex index, const void* item, int16_t size) {
  Link* link = newLink(item, size);
  if (linkAt(index, link) == nullptr) {
    // The link never joined the list, so nothing can reach it.
    delete link;
    return nullptr;
  }
  return link;
}

Link* LinkedList::linkIn(Link* link) {
  if (sorted && compare != nullptr && head != nullptr) {
    return sortedInsert(link);
  }
  return frontInsert(link);
}

Link* LinkedList::frontInsert(Link* link) {
  link->setNext(head);
  if (head != nullptr) {
    head->setPrev(link);
  }
  if (circular) {
    link->setPrev(tail);
    if (tail != nullptr) {
      tail->setNext(link);
    }
  }
  head = link;
  if (tail == nullptr) {
    tail = link;
  }
  return link;
}

Link* LinkedList::sortedInsert(Link* link) {
  // The walk stops after the tail: in a closed circle it would otherwise go
  // around again.
  for (Link* r = head; r != nullptr; r = r->getNext()) {
    if (compare(link->getData(), r->getData())) {
      link->setNext(r);
      link->setPrev(r->getPrev());
      if (r->getPrev() != nullptr) {
        r->getPrev()->setNext(link);
      }
      r->setPrev(link);
      if (r == head) {
        head = link;
      }
      return link;
    }
    if (r == tail) {
      break;
    }
  }
  // After every existing item. Taking the tail's next keeps a closed circle
  // closed and an open chain open.
  link->setNext(tail->getNext());
  link->setPrev(tail);
  tail->setNext(link);
  if (link->getNext() != nullptr) {
    link->getNext()->setPrev(link);
  }
  tail = link;
  return link;
}

Link* LinkedList::linkAtTail(Link* link) {
  if (sorted) {
    return linkIn(link);
  }
  link->setPrev(tail);
  if (tail != nullptr) {
    tail->setNext(link);
  }
  if (circular) {
    link->setNext(head);
    if (head != nullptr) {
      head->setPrev(link);
    }
  }
  tail = link;
  if (head == nullptr) {
    head = link;
  }
  return link;
}

Link* LinkedList::linkAt(ListIndex index, Link* link) {
  Link* r = head;
  for (ListIndex step = 0; step < index; ++step) {
    if (r == nullptr) {
      return nullptr;
    }
    r = r->getNext();
  }
  if (r == nullptr) {
    // Past the last link of a linear list; in a closed circle the walk never
    // gets here.
    link->setPrev(tail);
    if (tail != nullptr) {
      tail->setNext(link);
    }
    tail = link;
    if (head == nullptr) {
      head = link;
    }
    return link;
  }
  link->setPrev(r->getPrev());
  link->setNext(r);
  if (link->getPrev() != nullptr) {
    link->getPrev()->setNext(link);
  }
  r->setPrev(link);
  if (r == head) {
    head = link;
  }
  return link;
}

Link* LinkedList::first() {
  return current = head;
}

Link* LinkedList::last() {
  return current = tail;
}

Link* LinkedList::currentLink() {
  if (circular && current == nullptr) {
    current = head;
  }
  return current;
}

Link* LinkedList::nextLink() {
  if (current != nullptr) {
    current = current->getNext();
  }
  return current;
}

Link* LinkedList::prevLink() {
  if (current != nullptr) {
    current = current->getPrev();
  }
  return current;
}

const void* LinkedList::currentData() {
  Link* link = currentLink();
  return link != nullptr ? link->getData() : nullptr;
}

const void* LinkedList::nextData() {
  Link* link = nextLink();
  return link != nullptr ? link->getData() : nullptr;
}

const void* LinkedList::prevData() {
  Link* link = prevLink();
  return link != nullptr ? link->getData() : nullptr;
}

int16_t LinkedList::currentSize() {
  Link* link = currentLink();
  return link != nullptr ? link->getSize() : 0;
}

int16_t LinkedList::nextSize() {
  Link* link = nextLink();
  return link != nullptr ? link->getSize() : 0;
}

int16_t LinkedList::prevSize() {
  Link* link = prevLink();
  return link != nullptr ? link->getSize() : 0;
}

Link* LinkedList::gotoIndex(ListIndex index) {
  // Stepping through currentLink lets an open chain in circular mode wrap to
  // its head, as a closed circle does.
  first();
  for (ListIndex step = 0; step < index; ++step) {
    if (currentLink() == nullptr) {
      return nullptr;
    }
    nextLink();
  }
  return currentLink();
}

ListIndex LinkedList::currentIndex() {
  // The walk uses a pointer of its own, so the cursor stays where currentLink
  // put it. Each link is counted once: a cursor off a linear list counts all of
  // them, and the walk cannot run around a circle.
  Link* remembered = currentLink();
  ListIndex count = 0;
  for (Link* r = head; r != nullptr && r != remembered; r = r->getNext()) {
    ++count;
    if (r == tail) {
      break;
    }
  }
  return count;
}

ListIndex LinkedList::indexOf(const Link* link) {
  // As in currentIndex, the cursor stays where currentLink put it.
  currentLink();
  if (link == nullptr) {
    return -1;
  }
  ListIndex index = 0;
  for (const Link* r = head; r != nullptr; r = r->getNext(), ++index) {
    if (r == link) {
      return index;
    }
    if (r == tail) {
      break;
    }
  }
  return -1;
}

void LinkedList::sortList() {
  if (compare == nullptr) {
    return;
  }
  sorted = true;
  if (head == nullptr) {
    return;
  }
  bool wasCircular = circular;
  makeLinear();
  // The links move into a temporary list one by one, in their present order;
  // each passes the links that stand before it there, so equal items keep their
  // order. The temporary list frees nothing when it goes.
  LinkedList temporary;
  temporary.compare = compare;
  temporary.sorted = true;
  Link* r = head;
  while (r != nullptr) {
    Link* next = r->getNext();
    r->setNext(nullptr);
    r->setPrev(nullptr);
    temporary.linkIn(r);
    r = next;
  }
  head = temporary.head;
  tail = temporary.tail;
  if (wasCircular) {
    makeCircular();
  }
}

void LinkedList::makeCircular() {
  circular = true;
  if (head != nullptr) {
    head->setPrev(tail);
    tail->setNext(head);
  }
}

void LinkedList::makeLinear() {
  circular = false;
  if (head != nullptr) {
    head->setPrev(nullptr);
    tail->setNext(nullptr);
  }
}

int16_t LinkedList::findPrefix(const char* text) {
  // Walked directly rather than through currentLink, which would rewind to the
  // head at the end of an open chain in circular mode; each link is tried once.
  for (Link* r = head; r != nullptr; r = r->getNext()) {
    int16_t length = r->matchPrefix(text);
    if (length != 0) {
      current = r;
      return length;
    }
    if (r == tail) {
      break;
    }
  }
  current = nullptr;
  return 0;
}
