// UTF-8 checked before it is drawn: the progress line shows a character of its
// strings as such only when the bytes are a complete, valid UTF-8 sequence, and
// the renderer sends the character from its code point, never the bytes it
// came from.

#ifndef CONSOLE_UTF8_TEXT_H_
#define CONSOLE_UTF8_TEXT_H_

#include <cstddef>

// The longest UTF-8 sequence.
constexpr int kMaxUtf8Bytes = 4;

// The length (2 to 4) of the complete, valid UTF-8 sequence at the start of
// `text`, its code point in `code`; 0 when the bytes there are not one: an
// ASCII byte, a continuation byte, a lead byte that never starts one, a
// sequence cut short by a byte that does not continue it or by the end of the
// text, an overlong form, a surrogate or a code point past U+10FFFF.
int decodeUtf8(const unsigned char* text, size_t length, char32_t* code);

// Writes the UTF-8 of `code` (at most U+10FFFF) to `out` (room for
// kMaxUtf8Bytes); returns the number of bytes.
int encodeUtf8(char32_t code, char* out);

#endif  // CONSOLE_UTF8_TEXT_H_
