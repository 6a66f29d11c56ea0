#include "engine/literal_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/fold_ascii.h"
#if defined(__x86_64__)
#include "engine/literal_scanner_kernel.h"
#endif

namespace {

// The eight bytes at p, the first in the low bits.
uint64_t loadLittle64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// Eight bytes with A-Z taken as a-z, every other byte as it is: the bytes
// whose low seven bits lie from 'A' to 'Z' and whose top bit is clear gain
// 0x20. No sum carries into the next byte.
uint64_t foldWord(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  constexpr uint64_t kTop = 0x8080808080808080ull;
  const uint64_t low = x & kLow7;
  const uint64_t fromA = low + 0x3f3f3f3f3f3f3f3full;  // top bit: >= 'A'
  const uint64_t pastZ = low + 0x2525252525252525ull;  // top bit: > 'Z'
  const uint64_t upper = fromA & ~pastZ & ~x & kTop;
  return x | (upper >> 2);
}

// Byte by byte over whole-byte tables.
size_t findScalar(const LiteralScanner::Masks& masks, const uint8_t* text,
                  size_t from, size_t limit, uint64_t* bits) {
  for (size_t base = from; base < limit; base += 64) {
    const size_t count = std::min<size_t>(64, limit - base);
    uint64_t found = 0;
    for (size_t i = 0; i < count; ++i) {
      uint8_t buckets = masks.byBytes[0][text[base + i]];
      for (int k = 1; k < masks.length; ++k) {
        buckets &= masks.byBytes[k][text[base + i + static_cast<size_t>(k)]];
      }
      found |= static_cast<uint64_t>(buckets != 0) << i;
    }
    if (found != 0) {
      *bits = found;
      return base;
    }
  }
  return limit;
}

// Marks `bucket` for byte `b` at fingerprint place k, in both letter cases.
void allow(LiteralScanner::Masks& masks, int k, uint8_t b, uint8_t bucket) {
  const uint8_t cases[2] = {
      b, static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 0x20 : b)};
  for (const uint8_t c : cases) {
    masks.low[k][c & 0x0f] |= bucket;
    masks.low[k][16 + (c & 0x0f)] |= bucket;
    masks.high[k][c >> 4] |= bucket;
    masks.high[k][16 + (c >> 4)] |= bucket;
    masks.byBytes[k][c] |= bucket;
  }
}

}  // namespace

bool LiteralScanner::build(const std::string_view* searches, int32_t count) {
  stringCount_ = 0;
  masks_ = Masks{};
  int n = 0;
  size_t shortest = kMaxLength;
  uint32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view s = searches[i];
    if (s.empty()) {
      continue;
    }
    if (n == kMaxStrings || s.size() > kMaxLength) {
      return false;
    }
    strings_[n] = String{offset, static_cast<uint32_t>(s.size()), i, 0};
    for (const char c : s) {
      folded_[offset++] = foldAscii(c);
    }
    shortest = std::min(shortest, s.size());
    ++n;
  }
  if (n == 0) {
    return false;
  }
  // Longest first, and of equal lengths the lowest table index first: then
  // the first string that matches at a place is the one that wins there,
  // whatever order the table gives.
  std::stable_sort(
      strings_, strings_ + n,
      [](const String& a, const String& b) { return a.length > b.length; });
  masks_.length = static_cast<int>(
      std::min<size_t>(shortest, static_cast<size_t>(kMaxFingerprint)));
  // Strings with the same fingerprint share a bucket; the different
  // fingerprints go round the buckets in turn, in their sorted order, so that
  // a bucket's strings tend to share their first bytes.
  int order[kMaxStrings];
  for (int k = 0; k < n; ++k) {
    order[k] = k;
  }
  const size_t length = static_cast<size_t>(masks_.length);
  auto fingerprint = [&](int k) {
    return std::string_view(
        reinterpret_cast<const char*>(folded_ + strings_[k].offset), length);
  };
  std::sort(order, order + n,
            [&](int a, int b) { return fingerprint(a) < fingerprint(b); });
  int bucket = -1;
  for (int k = 0; k < n; ++k) {
    if (k == 0 || fingerprint(order[k]) != fingerprint(order[k - 1])) {
      bucket = (bucket + 1) % kBuckets;
    }
    String& string = strings_[order[k]];
    string.bucket = static_cast<uint8_t>(1u << bucket);
    for (int j = 0; j < masks_.length; ++j) {
      allow(masks_, j, folded_[string.offset + static_cast<size_t>(j)],
            string.bucket);
    }
  }
  stringCount_ = n;
  kernel_ = Kernel::kAvx2;
  setKernel(kernel_);
  return true;
}

void LiteralScanner::setKernel(Kernel kernel) {
#if defined(__x86_64__)
  if (kernel == Kernel::kAvx2 && !__builtin_cpu_supports("avx2")) {
    kernel = Kernel::kSsse3;
  }
  if (kernel == Kernel::kSsse3 && !__builtin_cpu_supports("ssse3")) {
    kernel = Kernel::kScalar;
  }
#else
  kernel = Kernel::kScalar;
#endif
  kernel_ = kernel;
  pickFinder();
}

void LiteralScanner::pickFinder() {
  finder_ = findScalar;
#if defined(__x86_64__)
  if (kernel_ == Kernel::kAvx2) {
    finder_ = avx2LiteralFinder(masks_.length);
  } else if (kernel_ == Kernel::kSsse3) {
    finder_ = ssse3LiteralFinder(masks_.length);
  }
#endif
}

size_t LiteralScanner::next(const uint8_t* text, size_t from, size_t limit,
                            size_t textEnd, int32_t* winner, Work* work) const {
  size_t base = from;
  while (base < limit) {
    uint64_t bits = 0;
    base = finder_(masks_, text, base, limit, &bits);
    if (base >= limit) {
      break;
    }
    while (bits != 0) {
      const size_t position = base + static_cast<size_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      const int32_t found = check(text, position, textEnd, work);
      if (found >= 0) {
        *winner = found;
        return position;
      }
    }
    base += 64;
  }
  return limit;
}

int32_t LiteralScanner::check(const uint8_t* text, size_t position,
                              size_t textEnd, Work* work) const {
  ++work->checks;
  const size_t room = textEnd - position;
  if (room < static_cast<size_t>(masks_.length)) {
    return -1;
  }
  uint8_t buckets = masks_.byBytes[0][text[position]];
  for (int k = 1; k < masks_.length; ++k) {
    buckets &= masks_.byBytes[k][text[position + static_cast<size_t>(k)]];
  }
  // The first string that matches is the longest one there, and of
  // case-equal ones the first in the table.
  for (int k = 0; k < stringCount_; ++k) {
    const String& string = strings_[k];
    if ((string.bucket & buckets) == 0 || string.length > room) {
      continue;
    }
    const uint8_t* want = folded_ + string.offset;
    const uint8_t* got = text + position;
    size_t left = string.length;
    bool same = true;
    while (same && left > 0) {
      const size_t n = std::min<size_t>(left, 8);
      const uint64_t mask =
          n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
      same = ((foldWord(loadLittle64(got)) ^ loadLittle64(want)) & mask) == 0;
      work->compared += n;
      got += n;
      want += n;
      left -= n;
    }
    if (same) {
      return string.winner;
    }
  }
  return -1;
}
