#include "library/table_view.h"

#include <new>

#include "report/reporters.h"

TableView viewOf(PairTable& table) {
  int32_t count = 0;
  for (Link* link = table.searchList.getHead(); link != nullptr;
       link = link->getNext()) {
    ++count;
  }
  TableView view{new (std::nothrow) ReplacePair[count],
                 new (std::nothrow) const char*[count],
                 new (std::nothrow) const char*[count], count};
  if (view.pairs == nullptr || view.searches == nullptr ||
      view.replaces == nullptr) {
    memoryError("main", "Pair Index");
  }
  Link* search = table.searchList.getHead();
  Link* replace = table.replaceList.getHead();
  for (int32_t i = 0; i < count; ++i) {
    view.searches[i] = static_cast<const char*>(search->getData());
    view.replaces[i] = static_cast<const char*>(replace->getData());
    view.pairs[i] = ReplacePair{
        {view.searches[i], static_cast<size_t>(search->getSize() - 1)},
        {view.replaces[i], static_cast<size_t>(replace->getSize() - 1)}};
    search = search->getNext();
    replace = replace->getNext();
  }
  return view;
}
