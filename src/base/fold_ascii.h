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

#endif  // BASE_FOLD_ASCII_H_
