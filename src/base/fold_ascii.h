// The case folding of the whole program: the 26 ASCII capitals A to Z fold to
// a to z, and every other byte stays as it is. Files are raw bytes of no known
// character set, so bytes from 0x80 up never fold. The bottom of the module
// stack: a header that every module may use.

#ifndef BASE_FOLD_ASCII_H_
#define BASE_FOLD_ASCII_H_

#include <cstdint>

// `byte` with A-Z taken as a-z.
constexpr uint8_t foldAscii(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte + 0x20)
                                      : byte;
}

// The same for a char of a string.
constexpr uint8_t foldAscii(char byte) {
  return foldAscii(static_cast<uint8_t>(byte));
}

// The other way, for the tables that must hold both cases of a folded byte:
// a to z taken as A to Z, every other byte as it is.
constexpr uint8_t upperAscii(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 0x20)
                                      : byte;
}

// Eight bytes at once, as foldAscii takes each: a byte's top bit marks a
// capital when its low seven bits are at least 'A' and at most 'Z' and the
// byte itself is below 0x80; bit 5 is then set. No sum carries into the next
// byte.
constexpr uint64_t foldAscii8(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr uint64_t kTop = 0x8080808080808080;
  const uint64_t low = word & kLow7;
  const uint64_t atLeastA = low + 0x3F3F3F3F3F3F3F3F;
  const uint64_t pastZ = low + 0x2525252525252525;
  const uint64_t capital = atLeastA & ~pastZ & ~word & kTop;
  return word | (capital >> 2);
}

#endif  // BASE_FOLD_ASCII_H_
