#include "driver/replace_phase.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ReplacePhaseTest, CountLineShowsTheWholeCount) {
  struct Row {
    const char* name;
    int64_t replacements;
    const char* expected;
  };
  const Row rows[] = {
      {"none", 0, "Number of Replacements Made: 0\n"},
      {"one", 1, "Number of Replacements Made: 1\n"},
      {"largest signed 32-bit value", 2147483647,
       "Number of Replacements Made: 2147483647\n"},
      {"one past the largest signed 32-bit value", 2147483648,
       "Number of Replacements Made: 2147483648\n"},
      {"one past the largest unsigned 32-bit value", 4294967296,
       "Number of Replacements Made: 4294967296\n"},
      {"five billion", 5000000000, "Number of Replacements Made: 5000000000\n"},
      {"largest int64_t", INT64_MAX,
       "Number of Replacements Made: 9223372036854775807\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(countLineText(row.replacements).text, row.expected);
  }
}

}  // namespace
