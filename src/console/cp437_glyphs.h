// The glyphs of the PC text screen: which Unicode character shows each byte of
// a screen cell, so that the renderer can send every cell as text the terminal
// draws as one column.

#ifndef CONSOLE_CP437_GLYPHS_H_
#define CONSOLE_CP437_GLYPHS_H_

// The longest UTF-8 encoding of a glyph; every glyph lies in the Basic
// Multilingual Plane.
constexpr int kMaxGlyphBytes = 3;

// The Unicode code point that shows `byte` on the screen (byte 0 shows as a
// blank).
char32_t cp437Glyph(unsigned char byte);

// Writes the UTF-8 encoding of the glyph of `byte` to `utf8` (room for
// kMaxGlyphBytes); returns the number of bytes written.
int encodeGlyph(unsigned char byte, char* utf8);

// The byte whose glyph is `code`, or -1 when no byte shows it. A blank gives
// 32.
int cp437FromGlyph(char32_t code);

#endif  // CONSOLE_CP437_GLYPHS_H_
