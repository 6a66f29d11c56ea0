/*
 * Walks the text once, turning each byte or decoded character into a cell until the text or the
 * room ends.
 */
#include "console/row_text.h"

#include "console/cp437_glyphs.h"
#include "console/utf8_text.h"

namespace {

// The cell of the text at `bytes` and how many bytes it takes.
RowCell nextCell(const unsigned char* bytes, size_t length,
                 const TextLocale& locale, size_t* used) {
  *used = 1;
  char32_t code = 0;
  int sequence =
      bytes[0] >= 0x80 && locale.utf8() ? decodeUtf8(bytes, length, &code) : 0;
  // With no decoded sequence, or a character not one column wide, only the first byte is consumed.
  if (sequence == 0 || !locale.oneColumn(code)) {
    return {bytes[0], 0};
  }
  *used = static_cast<size_t>(sequence);
  int glyph = cp437FromGlyph(code);
  if (glyph >= 0) {
    return {static_cast<uint8_t>(glyph), 0};
  }
  return {0, code};
}

}  // namespace

int layOutRow(const char* text, size_t length, int room,
              const TextLocale& locale, RowCell* cells) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  int count = 0;
  size_t i = 0;
  while (i < length && room > 0) {
    // Text is left over here, so the mark replaces a cell already written; text that fits exactly
    // ends the loop unmarked.
    if (count == room) {
      cells[room - 1] = {kCutMark, 0};
      break;
    }
    size_t used;
    cells[count++] = nextCell(bytes + i, length - i, locale, &used);
    i += used;
  }
  return count;
}
