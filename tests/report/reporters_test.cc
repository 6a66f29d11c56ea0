#include "report/reporters.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportersTest, MessageTexts) {
  struct Row {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Row rows[] = {
      {"open", openErrorText("main", "in.txt"),
       "\n\nERROR: unable to open in.txt in main\n"},
      {"memory", memoryErrorText("LinkedList", "New Link"),
       "\n\nERROR: unable to allocate memory for New Link in LinkedList\n"},
      {"fatal", fatalErrorText("main", "executable file has been altered"),
       "\n\nERROR: executable file has been altered in main\n"},
      {"percent signs in a name stay as typed",
       openErrorText("main", "%s%d.txt"),
       "\n\nERROR: unable to open %s%d.txt in main\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.expected);
  }
}

TEST(ReportersDeathTest, EachReporterExitsWithStatusOne) {
  EXPECT_EXIT(openError("main", "in.txt"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(memoryError("LinkedList", "New Link"), testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(fatalError("main", "text"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(readError("main", "in.txt"), testing::ExitedWithCode(1), "");
}

}  // namespace
