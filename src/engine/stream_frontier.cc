#include "engine/stream_frontier.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/fold_ascii.h"

bool StreamFrontier::build(const std::string_view* searches, int32_t count) {
  size_t total = 0;
  uint32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    total += searches[i].size();
    kept += searches[i].empty() ? 0 : 1;
  }
  folded_.reset(new (std::nothrow) uint8_t[total + 1]);
  offsets_.reset(new (std::nothrow) uint32_t[kept + 1]);
  lengths_.reset(new (std::nothrow) uint16_t[kept + 1]);
  order_.reset();
  if (!folded_ || !offsets_ || !lengths_ || total > UINT32_MAX) {
    return false;
  }
  std::memset(longestFrom_, 0, sizeof longestFrom_);
  maxSearchLen_ = 0;
  count_ = 0;
  uint32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view search = searches[i];
    if (search.empty()) {
      continue;
    }
    for (size_t k = 0; k < search.size(); ++k) {
      folded_[offset + k] = foldAscii(search[k]);
    }
    offsets_[count_] = offset;
    lengths_[count_] = static_cast<uint16_t>(search.size());
    uint16_t& longest = longestFrom_[folded_[offset]];
    longest = std::max(longest, lengths_[count_]);
    maxSearchLen_ = std::max(maxSearchLen_, search.size());
    offset += static_cast<uint32_t>(search.size());
    ++count_;
  }
  return true;
}

void StreamFrontier::sortStrings() const {
  order_.reset(new (std::nothrow) uint32_t[count_ + 1]);
  if (!order_) {
    return;
  }
  for (uint32_t i = 0; i < count_; ++i) {
    order_[i] = i;
  }
  std::sort(order_.get(), order_.get() + count_,
            [this](uint32_t a, uint32_t b) {
              return std::string_view(
                         reinterpret_cast<const char*>(&folded_[offsets_[a]]),
                         lengths_[a]) <
                     std::string_view(
                         reinterpret_cast<const char*>(&folded_[offsets_[b]]),
                         lengths_[b]);
            });
}

bool StreamFrontier::longerBeginsWith(const uint8_t* text, size_t count) const {
  std::call_once(sorted_, [this] { sortStrings(); });
  if (!order_) {
    // Without memory for the order, nothing counts as decided before the end.
    return true;
  }
  // The first string not below the bytes: a longer one that begins with them
  // comes after every string equal to them.
  const auto below = [&](uint32_t index, size_t) {
    const uint8_t* string = &folded_[offsets_[index]];
    const size_t length = lengths_[index];
    for (size_t k = 0; k < length && k < count; ++k) {
      const uint8_t byte = foldAscii(text[k]);
      if (string[k] != byte) {
        return string[k] < byte;
      }
    }
    return length <= count;
  };
  const uint32_t* found =
      std::lower_bound(order_.get(), order_.get() + count_, count, below);
  if (found == order_.get() + count_) {
    return false;
  }
  const uint8_t* string = &folded_[offsets_[*found]];
  for (size_t k = 0; k < count; ++k) {
    if (string[k] != foldAscii(text[k])) {
      return false;
    }
  }
  return true;
}

size_t StreamFrontier::decidedEnd(const uint8_t* text, size_t from,
                                  size_t length) const {
  // Only the last maxSearchLen - 1 positions have fewer bytes after them than
  // the longest string.
  const size_t start = std::max(
      from, length + 1 > maxSearchLen_ ? length + 1 - maxSearchLen_ : 0);
  for (size_t p = start; p < length; ++p) {
    const size_t rest = length - p;
    if (longestFrom_[foldAscii(text[p])] > rest &&
        longerBeginsWith(text + p, rest)) {
      return p;
    }
  }
  return length;
}
