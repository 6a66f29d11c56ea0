/*
 * Checks how a string becomes the cells of one screen row. Text is laid out into a cell array with
 * or without a UTF-8 locale, and the cells are turned back into UTF-8 so that a row can be
 * compared with what a reader would see. The cases cover bytes shown as glyphs, text cut to the
 * room it has, and the choice between one cell for a character and one for each of its bytes.
 */
#include "console/row_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437_glyphs.h"
#include "console/utf8_text.h"

namespace {

// The cells as the terminal shows them, in UTF-8.
std::string shown(const std::vector<RowCell>& cells) {
  std::string text;
  for (const RowCell& cell : cells) {
    char utf8[kMaxUtf8Bytes];
    // A non-zero code point takes precedence; otherwise the cell's byte decides, so byte 0 still
    // shows as a blank.
    text.append(utf8, encodeUtf8(cell.unicode != 0 ? cell.unicode
                                                   : cp437Glyph(cell.character),
                                 utf8));
  }
  return text;
}

std::vector<RowCell> layOut(const std::string& text, int room, bool utf8) {
  // Left unloaded, the locale makes the layout treat each byte as a cell of its own.
  TextLocale locale;
  if (utf8) {
    locale.load("C.UTF-8");
  }
  // The layout writes through a bare pointer, so the room passed in must not exceed these 80
  // cells.
  std::vector<RowCell> cells(80);
  int count = layOutRow(text.data(), text.size(), room, locale, cells.data());
  cells.resize(static_cast<size_t>(count));
  return cells;
}

TEST(RowTextTest, EveryByteIsAGlyphAndNoneActs) {
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Row rows[] = {
      {"text", "abc", "abc"},
      {"CR, LF, BS and BEL", "\r\n\b\a", "♪◙◘•"},
      {"TAB, VT, FF and ESC", "\t\v\f\x1b", "○♂♀←"},
      {"NUL shows as a blank", std::string("a\0b", 3), "a b"},
      {"high bytes", "\x80\x9b\xff", "Ç¢\u00A0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shown(layOut(row.text, 80, false)), row.shown);
  }
}

TEST(RowTextTest, TextLongerThanTheRoomEndsInTheCutMark) {
  struct Row {
    const char* name;
    std::string text;
    int room;
    std::string shown;
  };
  // The mark takes the last cell of the room: "abcde" in 4 keeps three letters and ends in "»".
  // Text that fits exactly gets no mark, and "café" fits in 4 because its 5 bytes are counted as 4
  // characters.
  const Row rows[] = {
      {"shorter", "abc", 4, "abc"},
      {"exactly the room", "abcd", 4, "abcd"},
      {"one too long", "abcde", 4, "abc»"},
      {"far too long", std::string(300, 'x'), 80, std::string(79, 'x') + "»"},
      {"a room of one", "ab", 1, "»"},
      {"a room of one, filled", "a", 1, "a"},
      {"no room", "a", 0, ""},
      {"a UTF-8 character counts as one cell", "caf\xC3\xA9", 4, "café"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shown(layOut(row.text, row.room, true)), row.shown);
  }
}

TEST(RowTextTest, OnAUtf8TerminalCheckedCharactersAreOneCell) {
  struct Row {
    const char* name;
    std::string text;
    bool utf8;
    std::string shown;
    size_t cells;
  };
  // Sequences that are invalid, overlong, control, wide or combining fall back to one cell per
  // byte, so "日" takes 3 cells. "Straße" is split into two literals because a hex escape would
  // take the following "e" as another digit.
  const Row rows[] = {
      {"café", "caf\xC3\xA9", true, "café", 4},
      {"Straße",
       "Stra\xC3\x9F"
       "e",
       true, "Straße", 6},
      {"Greek", "\xCE\xBB\xCE\xB1", true, "λα", 2},
      {"elsewhere café shows its bytes", "caf\xC3\xA9", false, "caf├⌐", 5},
      {"elsewhere Straße too",
       "Stra\xC3\x9F"
       "e",
       false, "Stra├ƒe", 7},
      {"an invalid sequence", "caf\xC3(", true, "caf├(", 5},
      {"a sequence cut at the end", "caf\xC3", true, "caf├", 4},
      {"an overlong form", "\xC0\xAF", true, "└»", 2},
      {"a C1 control character", "\xC2\x9B", true, "┬¢", 2},
      {"a wide character", "\xE6\x97\xA5", true, "µùÑ", 3},
      {"a combining accent", "e\xCC\x81", true, "e╠ü", 3},
      {"a character with no glyph", "\xD0\x96", true, "Ж", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<RowCell> cells = layOut(row.text, 80, row.utf8);
    EXPECT_EQ(shown(cells), row.shown);
    EXPECT_EQ(cells.size(), row.cells);
  }
}

TEST(RowTextTest, CharactersWithAGlyphAreStoredAsItsByte) {
  std::vector<RowCell> cells = layOut("\xC3\xA9\xD0\x96", 80, true);
  ASSERT_EQ(cells.size(), 2u);
  // "é" has a glyph and is stored as byte 0x82 with no code point; "Ж" has none, so its byte is 0
  // and the code point carries it.
  EXPECT_EQ(cells[0], (RowCell{0x82, 0}));
  EXPECT_EQ(cells[1], (RowCell{0, U'\u0416'}));
}

}  // namespace
