/*
 * Checks the mapping between single bytes and the characters that stand for them on screen, in
 * both directions and as UTF-8. A table pins chosen bytes, then two sweeps over the byte range
 * check what no sample can: that no glyph is a control character, and that glyphs are distinct
 * enough to be read back.
 */
#include "console/cp437_glyphs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437GlyphsTest, BytesShowTheirPcGlyphs) {
  struct Row {
    const char* name;
    unsigned char byte;
    char32_t glyph;
    const char* utf8;
  };
  const Row rows[] = {
      {"NUL shows as a blank", 0x00, U' ', " "},
      {"smiling face", 0x01, U'\u263A', "\xE2\x98\xBA"},
      {"BEL byte shows a bullet", 0x07, U'\u2022', "\xE2\x80\xA2"},
      {"ESC byte shows an arrow", 0x1B, U'\u2190', "\xE2\x86\x90"},
      {"ASCII stays itself", 'A', U'A', "A"},
      {"DEL shows a house", 0x7F, U'\u2302', "\xE2\x8C\x82"},
      {"C cedilla", 0x80, U'\u00C7', "\xC3\x87"},
      {"CSI byte shows a cent sign", 0x9B, U'\u00A2', "\xC2\xA2"},
      {"full block", 0xDB, U'\u2588', "\xE2\x96\x88"},
      {"last byte is a no-break space", 0xFF, U'\u00A0', "\xC2\xA0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cp437Glyph(row.byte), row.glyph);
    char buffer[kMaxGlyphBytes];
    int length = encodeGlyph(row.byte, buffer);
    // The returned length bounds the string, so the check relies on no terminator in the buffer.
    EXPECT_EQ(std::string(buffer, length), row.utf8);
  }
}

TEST(Cp437GlyphsTest, NoGlyphIsAControlCharacter) {
  // Whatever a cell holds, what goes to the terminal is printable text.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char32_t glyph = cp437Glyph(static_cast<unsigned char>(byte));
    EXPECT_GE(glyph, U' ');
    EXPECT_NE(glyph, U'\x7F');
    // The range 0x80 to 0x9F holds the C1 controls, which some terminals obey.
    EXPECT_FALSE(glyph >= 0x80 && glyph < 0xA0);
  }
}

TEST(Cp437GlyphsTest, GlyphsReadBackToTheirBytes) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shares the blank with byte 32, and a blank reads back as 32.
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char32_t glyph = cp437Glyph(static_cast<unsigned char>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph shared";
    EXPECT_EQ(cp437FromGlyph(glyph), byte);
  }
  EXPECT_EQ(cp437FromGlyph(U' '), 32);
  EXPECT_EQ(cp437FromGlyph(U'\x1B'), -1);
  EXPECT_EQ(cp437FromGlyph(U'\u4E00'), -1);
}

}  // namespace
