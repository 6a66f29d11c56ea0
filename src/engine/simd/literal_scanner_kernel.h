// The filter of the literal scanner, written once over a vector type and
// compiled once per instruction set in a file of its own
// (kernels_ssse3.cc, kernels_avx2.cc). For each of the first
// bytes of the strings, two table lookups by nibble (a byte shuffle each) give
// the buckets whose strings allow that byte there; a place where every
// fingerprint byte allows some bucket is a candidate. Everything here has
// internal linkage, so that no copy built for one set stands in for another.

#ifndef ENGINE_SIMD_LITERAL_SCANNER_KERNEL_H_
#define ENGINE_SIMD_LITERAL_SCANNER_KERNEL_H_

#include <cstddef>
#include <cstdint>

#include "engine/literal_scanner.h"

// The marker of each instruction set for a fingerprint of `length` bytes (1
// to LiteralScanner::kMaxFingerprint).
LiteralScanner::Marker ssse3LiteralMarker(int length);
LiteralScanner::Marker avx2LiteralMarker(int length);

namespace {

// V gives kBytes, load, loadTable (a 16-entry table in each 16-byte lane),
// splat, both (and), nibbleHigh (each byte shifted right by 4), shuffle (a
// table lookup per byte by its low nibble), and nonzero (a bit per byte that
// is not 0).
template <typename V, int kLength>
void markCandidates(const LiteralScanner::Masks& masks, const uint8_t* text,
                    size_t from, size_t count, uint64_t* words) {
  static_assert(64 % V::kBytes == 0);
  typename V::Vector low[kLength];
  typename V::Vector high[kLength];
  for (int k = 0; k < kLength; ++k) {
    low[k] = V::loadTable(masks.low[k]);
    high[k] = V::loadTable(masks.high[k]);
  }
  const typename V::Vector nibble = V::splat(0x0f);
  for (size_t done = 0; done < count; done += 64) {
    const uint8_t* const group = text + from + done;
    uint64_t found = 0;
    for (size_t part = 0; part < 64; part += V::kBytes) {
      typename V::Vector buckets = V::splat(0xff);
      for (int k = 0; k < kLength; ++k) {
        const typename V::Vector v = V::load(group + part + k);
        buckets = V::both(
            buckets,
            V::both(V::shuffle(low[k], V::both(v, nibble)),
                    V::shuffle(high[k], V::both(V::nibbleHigh(v), nibble))));
      }
      found |= V::nonzero(buckets) << part;
    }
    *words++ = found;
  }
  if (count % 64 != 0) {
    words[-1] &= (uint64_t{1} << (count % 64)) - 1;
  }
}

template <typename V>
LiteralScanner::Marker markerFor(int length) {
  switch (length) {
    case 1:
      return markCandidates<V, 1>;
    case 2:
      return markCandidates<V, 2>;
    default:
      return markCandidates<V, 3>;
  }
}

}  // namespace

#endif  // ENGINE_SIMD_LITERAL_SCANNER_KERNEL_H_
