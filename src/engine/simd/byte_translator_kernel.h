// The translation of the byte translator, written once over a vector type and
// compiled once per instruction set in a file of its own
// (kernels_sse2.cc, kernels_avx2.cc). Everything here has
// internal linkage, so that no copy built for one set stands in for another.

#ifndef ENGINE_SIMD_BYTE_TRANSLATOR_KERNEL_H_
#define ENGINE_SIMD_BYTE_TRANSLATOR_KERNEL_H_

#include <cstddef>
#include <cstdint>

#include "engine/byte_translator.h"

ByteTranslator::Translator sse2ByteTranslator();
ByteTranslator::Translator avx2ByteTranslator();
ByteTranslator::Teller sse2ByteTeller();
ByteTranslator::Teller avx2ByteTeller();

namespace {

// The search bytes of one vector of `v`: `result` gets their replacements,
// the return value marks them.
template <typename V>
typename V::Vector translateVector(const ByteTranslator::Bytes& bytes,
                                   const typename V::Vector* from,
                                   const typename V::Vector* to,
                                   typename V::Vector v,
                                   typename V::Vector* result) {
  typename V::Vector any = V::equal(v, from[0]);
  *result = V::select(any, to[0], v);
  for (int k = 1; k < bytes.count; ++k) {
    const typename V::Vector hit = V::equal(v, from[k]);
    *result = V::select(hit, to[k], *result);
    any = V::either(any, hit);
  }
  return any;
}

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
    typename V::Vector result;
    const typename V::Vector any =
        translateVector<V>(bytes, from, to, V::load(in + i), &result);
    V::store(out + i, result);
    replaced += static_cast<uint64_t>(__builtin_popcountll(V::mask(any)));
  }
  return replaced +
         ByteTranslator::translateByTable(table, in + i, out + i, count - i);
}

// The same, telling the table index of each replacement in order, until the
// room for them is nearly used up.
template <typename V>
size_t tellVectors(const ByteTranslator& table, const uint8_t* in, uint8_t* out,
                   size_t count, int32_t* indexes, size_t room, size_t* told) {
  const ByteTranslator::Bytes& bytes = table.bytes();
  if (bytes.count > ByteTranslator::kMaxVectorBytes) {
    return ByteTranslator::tellByTable(table, in, out, count, indexes, room,
                                       told);
  }
  typename V::Vector from[ByteTranslator::kMaxVectorBytes];
  typename V::Vector to[ByteTranslator::kMaxVectorBytes];
  for (int k = 0; k < bytes.count; ++k) {
    from[k] = V::splat(bytes.from[k]);
    to[k] = V::splat(bytes.to[k]);
  }
  const int32_t* const winners = table.winners();
  size_t n = 0;
  size_t i = 0;
  for (; i + V::kBytes <= count; i += V::kBytes) {
    typename V::Vector result;
    uint64_t hits =
        V::mask(translateVector<V>(bytes, from, to, V::load(in + i), &result));
    // A vector whose indexes do not fit goes to the next call.
    if (n + static_cast<size_t>(__builtin_popcountll(hits)) > room) {
      *told = n;
      return i;
    }
    V::store(out + i, result);
    while (hits != 0) {
      indexes[n++] =
          winners[in[i + static_cast<size_t>(__builtin_ctzll(hits))]];
      hits &= hits - 1;
    }
  }
  size_t rest = 0;
  const size_t done = ByteTranslator::tellByTable(
      table, in + i, out + i, count - i, indexes + n, room - n, &rest);
  *told = n + rest;
  return i + done;
}

}  // namespace

#endif  // ENGINE_SIMD_BYTE_TRANSLATOR_KERNEL_H_
