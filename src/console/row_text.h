// Text laid out on one row of the screen, for the progress line: it keeps to
// its row whatever its strings hold. No byte acts (CR, LF, BS and BEL show
// their glyphs like any other), a line too long for the row is cut at its end,
// and on a UTF-8 terminal the strings' characters show as themselves.

#ifndef CONSOLE_ROW_TEXT_H_
#define CONSOLE_ROW_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "console/text_locale.h"

// What one cell shows: the glyph of `character`, or, when `unicode` is not 0,
// that Unicode character.
struct RowCell {
  uint8_t character;
  char32_t unicode;

  bool operator==(const RowCell&) const = default;
};

// The glyph of the last cell of a line cut at the row's end: », byte 0xAF.
constexpr uint8_t kCutMark = 0xAF;

// Lays out `text` in at most `room` cells: each byte is the cell of its glyph,
// except that, when `locale` is UTF-8, a complete, valid UTF-8 sequence of a
// printable character one column wide is one cell showing that character (as
// its glyph's byte when a glyph shows it). When the text needs more than `room`
// cells, the last of them is kCutMark. Returns the number of cells written to
// `cells`; 0 when `room` is not positive.
int layOutRow(const char* text, size_t length, int room,
              const TextLocale& locale, RowCell* cells);

#endif  // CONSOLE_ROW_TEXT_H_
