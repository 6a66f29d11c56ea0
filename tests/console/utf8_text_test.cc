#include "console/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8TextTest, DecodesOnlyCompleteValidSequences) {
  struct Row {
    const char* name;
    std::string text;
    int length;  // 0: not a sequence
    char32_t code;
  };
  const Row rows[] = {
      {"two bytes", "\xC3\xA9", 2, U'\u00E9'},
      {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC'},
      {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"only the first character", "\xC3\xA9\xC3\xA9", 2, U'\u00E9'},
      {"the smallest of two bytes", "\xC2\x80", 2, U'\u0080'},
      {"the largest code point", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"the last before the surrogates", "\xED\x9F\xBF", 3, U'\uD7FF'},
      {"an ASCII byte is no sequence", "a", 0, 0},
      {"nor is NUL", std::string(1, '\0'), 0, 0},
      {"a continuation byte alone", "\xA9", 0, 0},
      {"a lead byte cut short by the end", "\xC3", 0, 0},
      {"three bytes cut short by the end", "\xE2\x82", 0, 0},
      {"a lead byte followed by ASCII", "\xC3(", 0, 0},
      {"a continuation missing in the middle", "\xE2(\xAC", 0, 0},
      {"an overlong slash", "\xC0\xAF", 0, 0},
      {"an overlong of two bytes in three", "\xE0\x80\xAF", 0, 0},
      {"an overlong in four", "\xF0\x80\x80\xAF", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"a lead byte of five", "\xF8\x88\x80\x80\x80", 0, 0},
      {"0xFF", "\xFF", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char32_t code = 0;
    int length =
        decodeUtf8(reinterpret_cast<const unsigned char*>(row.text.data()),
                   row.text.size(), &code);
    EXPECT_EQ(length, row.length);
    if (row.length > 0) {
      EXPECT_EQ(code, row.code);
    }
  }
}

TEST(Utf8TextTest, EncodesWhatItDecodes) {
  for (char32_t code : {U'\u0080', U'\u00E9', U'\u07FF', U'\u0800', U'\u20AC',
                        U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    SCOPED_TRACE(static_cast<uint32_t>(code));
    char utf8[kMaxUtf8Bytes];
    int length = encodeUtf8(code, utf8);
    char32_t back = 0;
    EXPECT_EQ(decodeUtf8(reinterpret_cast<const unsigned char*>(utf8),
                         static_cast<size_t>(length), &back),
              length);
    EXPECT_EQ(back, code);
  }
}

}  // namespace
