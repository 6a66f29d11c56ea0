// The block engine's path for tables whose every search string is one byte
// replaced by one byte (`;` by `,`, say): no match can overlap another or
// change a length, so the walk is a translation of every byte, done a vector
// at a time.

#ifndef ENGINE_BYTE_TRANSLATOR_H_
#define ENGINE_BYTE_TRANSLATOR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/simd/vector_set.h"

class ByteTranslator {
 public:
  // The most byte values (letters count twice, once per case) that the vector
  // kernels compare; more go byte by byte through a table.
  static constexpr int kMaxVectorBytes = 16;

  // Builds from `count` pairs in table order; false, leaving the translator
  // unusable, unless some search string is not empty and every one that is
  // not is one byte with a replacement of one byte. Of case-equal search
  // bytes the lowest table index wins.
  bool build(const std::string_view* searches, const std::string_view* replaces,
             int32_t count);
  bool usable() const { return usable_; }

  // The kernels' instruction set: the widest of SSE2 and AVX2 up to the cap
  // (for tests and benchmarks; AVX2 unless set) that the processor runs.
  VectorSet vectors() const { return vectors_; }
  void setVectors(VectorSet cap);

  // Writes the `count` bytes from `in` to `out`, each search byte replaced;
  // returns how many were. `in` and `out` may not overlap.
  uint64_t translate(const uint8_t* in, uint8_t* out, size_t count) const {
    return translator_(*this, in, out, count);
  }
  // The same, appending the table index of each replacement, in order, to
  // `indexes`, until `count` bytes are done or `room` indexes told (room at
  // least kMinRoom). Returns the bytes done; *told is the indexes appended.
  static constexpr size_t kMinRoom = 64;
  size_t translateTelling(const uint8_t* in, uint8_t* out, size_t count,
                          int32_t* indexes, size_t room, size_t* told) const {
    return teller_(*this, in, out, count, indexes, room, told);
  }

  // Byte by byte through the table: the scalar kernels, and the kernels'
  // ends.
  static uint64_t translateByTable(const ByteTranslator& table,
                                   const uint8_t* in, uint8_t* out,
                                   size_t count);
  static size_t tellByTable(const ByteTranslator& table, const uint8_t* in,
                            uint8_t* out, size_t count, int32_t* indexes,
                            size_t room, size_t* told);

  // For the kernels: the search bytes, each with its replacement.
  struct Bytes {
    uint8_t from[kMaxVectorBytes];
    uint8_t to[kMaxVectorBytes];
    int count;
  };
  using Translator = uint64_t (*)(const ByteTranslator& table,
                                  const uint8_t* in, uint8_t* out,
                                  size_t count);
  using Teller = size_t (*)(const ByteTranslator& table, const uint8_t* in,
                            uint8_t* out, size_t count, int32_t* indexes,
                            size_t room, size_t* told);
  const Bytes& bytes() const { return bytes_; }
  // Whether each byte is a search byte.
  const uint8_t* matches() const { return matches_; }
  // Every byte's table index, -1 for none.
  const int32_t* winners() const { return winner_; }

 private:
  void pickTranslator();

  bool usable_ = false;
  // Every byte's replacement, itself when it is none.
  uint8_t map_[256] = {};
  uint8_t matches_[256] = {};
  int32_t winner_[256] = {};
  Bytes bytes_ = {};
  VectorSet cap_ = VectorSet::kAvx2;
  VectorSet vectors_ = VectorSet::kScalar;
  Translator translator_ = nullptr;
  Teller teller_ = nullptr;
};

#endif  // ENGINE_BYTE_TRANSLATOR_H_
