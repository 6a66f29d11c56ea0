// The translation of the byte translator, written once over a vector type and
// compiled once per instruction set in a file of its own
// (byte_translator_sse2.cc, byte_translator_avx2.cc). Everything here has
// internal linkage, so that no copy built for one set stands in for another.

#ifndef ENGINE_BYTE_TRANSLATOR_KERNEL_H_
#define ENGINE_BYTE_TRANSLATOR_KERNEL_H_

#include <cstddef>
#include <cstdint>

#include "engine/byte_translator.h"

ByteTranslator::Translator sse2ByteTranslator();
ByteTranslator::Translator avx2ByteTranslator();

namespace {

// V gives kBytes, load, store, splat, equal, either (or), select (where the
// mask is set, the first) and mask (a bit per byte).
template <typename V>
uint64_t translateVectors(const ByteTranslator& table, const uint8_t* in,
                          uint8_t* out, size_t count) {
  const ByteTranslator::Bytes& bytes = table.bytes();
  if (bytes.count > ByteTranslator::kMaxVectorBytes) {
    return ByteTranslator::translateByTable(table, in, out, count);
  }
  typename V::Vector from[ByteTranslator::kMaxVectorBytes];
  typename V::Vector to[ByteTranslator::kMaxVectorBytes];
  for (int k = 0; k < bytes.count; ++k) {
    from[k] = V::splat(bytes.from[k]);
    to[k] = V::splat(bytes.to[k]);
  }
  uint64_t replaced = 0;
  size_t i = 0;
  for (; i + V::kBytes <= count; i += V::kBytes) {
    const typename V::Vector v = V::load(in + i);
    typename V::Vector result = v;
    typename V::Vector any = V::equal(v, from[0]);
    result = V::select(any, to[0], result);
    for (int k = 1; k < bytes.count; ++k) {
      const typename V::Vector hit = V::equal(v, from[k]);
      result = V::select(hit, to[k], result);
      any = V::either(any, hit);
    }
    V::store(out + i, result);
    replaced += static_cast<uint64_t>(__builtin_popcountll(V::mask(any)));
  }
  return replaced +
         ByteTranslator::translateByTable(table, in + i, out + i, count - i);
}

}  // namespace

#endif  // ENGINE_BYTE_TRANSLATOR_KERNEL_H_
