#include "engine/literal_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/fold_ascii.h"
#if defined(__x86_64__)
#include "engine/simd/literal_scanner_kernel.h"
#endif

namespace {

// Byte by byte over whole-byte tables.
void markScalar(const LiteralScanner::Masks& masks, const uint8_t* text,
                size_t from, size_t count, uint64_t* words) {
  for (size_t done = 0; done < count; done += 64) {
    const size_t n = std::min<size_t>(64, count - done);
    const uint8_t* const group = text + from + done;
    uint64_t found = 0;
    for (size_t i = 0; i < n; ++i) {
      uint8_t buckets = masks.byBytes[0][group[i]];
      for (int k = 1; k < masks.length; ++k) {
        buckets &= masks.byBytes[k][group[i + static_cast<size_t>(k)]];
      }
      found |= static_cast<uint64_t>(buckets != 0) << i;
    }
    *words++ = found;
  }
}

// Marks `bucket` for byte `b` at fingerprint place k, in both letter cases.
void allow(LiteralScanner::Masks& masks, int k, uint8_t b, uint8_t bucket) {
  const uint8_t cases[2] = {b, upperAscii(b)};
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
    strings_[n] = String{offset, static_cast<uint32_t>(s.size()), i, 0, 0, 0};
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
  for (int k = 0; k < n; ++k) {
    String& string = strings_[k];
    const size_t length = std::min<size_t>(string.length, 8);
    string.head = loadLittle64(folded_ + string.offset);
    string.headMask =
        length == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
    string.head &= string.headMask;
  }
  stringCount_ = n;
  filterDecides_ =
      n == 1 && strings_[0].length <= static_cast<uint32_t>(masks_.length);
  setVectors(cap_);
  return true;
}

void LiteralScanner::setVectors(VectorSet cap) {
  cap_ = cap;
  vectors_ = pickVectors(cap, {VectorSet::kSsse3, VectorSet::kAvx2});
  pickMarker();
}

void LiteralScanner::pickMarker() {
  marker_ = markScalar;
#if defined(__x86_64__)
  if (vectors_ == VectorSet::kAvx2) {
    marker_ = avx2LiteralMarker(masks_.length);
  } else if (vectors_ == VectorSet::kSsse3) {
    marker_ = ssse3LiteralMarker(masks_.length);
  }
#endif
}
