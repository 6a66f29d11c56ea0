#include "console/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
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
      {"the first after the surrogates", "\xEE\x80\x80", 3, U'\uE000'},
      {"the smallest of three bytes", "\xE0\xA0\x80", 3, U'\u0800'},
      {"the smallest of four bytes", "\xF0\x90\x80\x80", 4, U'\U00010000'},
      {"an ASCII byte is no sequence", "a", 0, 0},
      {"nor is NUL", std::string(1, '\0'), 0, 0},
      {"a continuation byte alone", "\xA9", 0, 0},
      {"a lead byte cut short by the end", "\xC3", 0, 0},
      {"three bytes cut short by the end", "\xE2\x82", 0, 0},
      {"a lead byte followed by ASCII", "\xC3(", 0, 0},
      {"a continuation missing in the middle", "\xE2(\xAC", 0, 0},
      {"an overlong slash", "\xC0\xAF", 0, 0},
      {"the largest overlong of two bytes", "\xC1\xBF", 0, 0},
      {"the largest overlong of three bytes", "\xE0\x9F\xBF", 0, 0},
      {"the largest overlong of four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
      {"an overlong of two bytes in three", "\xE0\x80\xAF", 0, 0},
      {"an overlong in four", "\xF0\x80\x80\xAF", 0, 0},
      {"the first surrogate", "\xED\xA0\x80", 0, 0},
      {"the last high surrogate", "\xED\xAF\xBF", 0, 0},
      {"the first low surrogate", "\xED\xB0\x80", 0, 0},
      {"the last surrogate", "\xED\xBF\xBF", 0, 0},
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

// Every code point from U+0080 up, in the form encodeUtf8 gives it, decodes
// back to itself; the surrogates U+D800 to U+DFFF alone are refused.
TEST(Utf8TextTest, EncodesWhatItDecodesForEveryCodePoint) {
  for (char32_t code = 0x80; code <= 0x10FFFF; ++code) {
    char utf8[kMaxUtf8Bytes];
    const int length = encodeUtf8(code, utf8);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    char32_t back = 0;
    ASSERT_EQ(decodeUtf8(reinterpret_cast<const unsigned char*>(utf8),
                         static_cast<size_t>(length), &back),
              surrogate ? 0 : length)
        << std::hex << "U+" << static_cast<uint32_t>(code);
    if (!surrogate) {
      ASSERT_EQ(back, code) << std::hex << "U+" << static_cast<uint32_t>(code);
    }
  }
}

}  // namespace
