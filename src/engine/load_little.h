// Eight bytes of text as one word, the first byte in the low bits whatever
// the machine's byte order: the matcher, the literal scanner and the sieve
// compare and shift such words.

#ifndef ENGINE_LOAD_LITTLE_H_
#define ENGINE_LOAD_LITTLE_H_

#include <bit>
#include <cstdint>
#include <cstring>

inline uint64_t loadLittle64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

#endif  // ENGINE_LOAD_LITTLE_H_
