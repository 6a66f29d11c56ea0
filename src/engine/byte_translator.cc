#include "engine/byte_translator.h"

#include "base/fold_ascii.h"
#if defined(__x86_64__)
#include "engine/simd/byte_translator_kernel.h"
#endif

bool ByteTranslator::build(const std::string_view* searches,
                           const std::string_view* replaces, int32_t count) {
  usable_ = false;
  bytes_ = Bytes{};
  for (int b = 0; b < 256; ++b) {
    map_[b] = static_cast<uint8_t>(b);
    matches_[b] = 0;
    winner_[b] = -1;
  }
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    if (searches[i].empty()) {
      continue;
    }
    if (searches[i].size() != 1 || replaces[i].size() != 1) {
      return false;
    }
    any = true;
    const uint8_t folded = foldAscii(searches[i][0]);
    const uint8_t cases[2] = {folded, upperAscii(folded)};
    for (const uint8_t c : cases) {
      if (winner_[c] >= 0) {
        continue;  // a case-equal search byte earlier in the table
      }
      winner_[c] = i;
      map_[c] = static_cast<uint8_t>(replaces[i][0]);
      matches_[c] = 1;
      if (bytes_.count < kMaxVectorBytes) {
        bytes_.from[bytes_.count] = c;
        bytes_.to[bytes_.count] = map_[c];
      }
      ++bytes_.count;
    }
  }
  usable_ = any;
  setVectors(cap_);
  return usable_;
}

void ByteTranslator::setVectors(VectorSet cap) {
  cap_ = cap;
  vectors_ = pickVectors(cap, {VectorSet::kSse2, VectorSet::kAvx2});
  pickTranslator();
}

void ByteTranslator::pickTranslator() {
  translator_ = translateByTable;
  teller_ = tellByTable;
#if defined(__x86_64__)
  if (vectors_ == VectorSet::kAvx2) {
    translator_ = avx2ByteTranslator();
    teller_ = avx2ByteTeller();
  } else if (vectors_ == VectorSet::kSse2) {
    translator_ = sse2ByteTranslator();
    teller_ = sse2ByteTeller();
  }
#endif
}

uint64_t ByteTranslator::translateByTable(const ByteTranslator& table,
                                          const uint8_t* in, uint8_t* out,
                                          size_t count) {
  uint64_t replaced = 0;
  for (size_t i = 0; i < count; ++i) {
    out[i] = table.map_[in[i]];
    replaced += table.matches_[in[i]];
  }
  return replaced;
}

size_t ByteTranslator::tellByTable(const ByteTranslator& table,
                                   const uint8_t* in, uint8_t* out,
                                   size_t count, int32_t* indexes, size_t room,
                                   size_t* told) {
  size_t n = 0;
  size_t i = 0;
  for (; i < count && n < room; ++i) {
    const uint8_t b = in[i];
    out[i] = table.map_[b];
    indexes[n] = table.winner_[b];
    n += table.matches_[b];
  }
  *told = n;
  return i;
}
