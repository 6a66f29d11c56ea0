#include "support/reference_replacer.h"

#include <algorithm>
#include <numeric>

namespace {

unsigned char fold(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 0x20) : u;
}

bool matchesAt(std::string_view search, std::string_view source,
               size_t position) {
  if (search.empty() || search.size() > source.size() - position) {
    return false;
  }
  for (size_t i = 0; i < search.size(); ++i) {
    if (fold(search[i]) != fold(source[position + i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t referenceMatchAt(const std::vector<ReferencePair>& pairs,
                         std::string_view source, size_t position) {
  int32_t best = -1;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string& search = pairs[i].search;
    if (matchesAt(search, source, position) &&
        (best < 0 || search.size() > pairs[best].search.size())) {
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

ReferenceResult referenceReplace(const std::vector<ReferencePair>& pairs,
                                 std::string_view source) {
  ReferenceResult result;
  size_t position = 0;
  while (position < source.size()) {
    const int32_t best = referenceMatchAt(pairs, source, position);
    if (best < 0) {
      result.output += source[position];
      ++position;
    } else {
      result.output += pairs[best].replace;
      result.replaced.push_back(best);
      position += pairs[best].search.size();
    }
  }
  return result;
}

bool referenceRanksAbove(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (fold(a[i]) != fold(b[i])) {
      return fold(a[i]) > fold(b[i]);
    }
  }
  return a.size() > n;
}

std::vector<int32_t> referenceTableOrder(
    const std::vector<ReferencePair>& pairs) {
  std::vector<int32_t> order(pairs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&pairs](int32_t x, int32_t y) {
    return referenceRanksAbove(pairs[x].search, pairs[y].search);
  });
  return order;
}
