/*
 * Checks that a TextLocale accepts a character only when the loaded locale is UTF-8 and the
 * character fills one column, and that loading leaves the process's own locale as it was. Each
 * table row loads into a fresh TextLocale, so no row depends on what an earlier one left.
 */
#include "console/text_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

TEST(TextLocaleTest, OnlyAUtf8LocaleTakesCharactersOfOneColumn) {
  struct Row {
    const char* name;
    const char* locale;
    char32_t code;
    bool oneColumn;
  };
  const Row rows[] = {
      {"e acute", "C.UTF-8", U'\u00E9', true},
      {"sharp s", "C.UTF-8", U'\u00DF', true},
      {"Greek lambda", "C.UTF-8", U'\u03BB', true},
      {"a CJK ideograph takes two columns", "C.UTF-8", U'\u65E5', false},
      {"a combining accent takes none", "C.UTF-8", U'\u0301', false},
      {"a C1 control character", "C.UTF-8", U'\u009B', false},
      {"not in the C locale", "C", U'\u00E9', false},
      {"nor in a locale that does not exist", "xx_NO.NOTHING", U'\u00E9',
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextLocale locale;
    locale.load(row.locale);
    // The wide, combining and control rows are refused although utf8() holds; the last two rows
    // are refused with utf8() false.
    EXPECT_EQ(locale.utf8(), std::strcmp(row.locale, "C.UTF-8") == 0);
    EXPECT_EQ(locale.oneColumn(row.code), row.oneColumn);
  }
}

TEST(TextLocaleTest, LoadingLeavesTheProgramsLocaleAlone) {
  // Copied, because a later setlocale call may overwrite the string that the returned pointer
  // refers to.
  std::string before = std::setlocale(LC_ALL, nullptr);
  TextLocale locale;
  locale.load("C.UTF-8");
  EXPECT_TRUE(locale.oneColumn(U'\u00E9'));
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", 1.5);
  EXPECT_STREQ(number, "1.5");
}

}  // namespace
