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
      {"write failure", writeFailureText("main", "out dir/d.txt"),
       "\n\nERROR: unable to write out dir/d.txt in main\n"},
      {"read failure", readFailureText("main", "-s"),
       "\n\nERROR: unable to read -s in main\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.expected);
  }
}

TEST(ReportersTest, FailureLinesArePrintedAndTheRunGoesOn) {
  testing::internal::CaptureStdout();
  reportWriteFailure("main", "/dev/full");
  reportReadFailure("main", "%s");
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      writeFailureText("main", "/dev/full") + readFailureText("main", "%s"));
}

TEST(ReportersDeathTest, EachReporterExitsWithStatusOne) {
  EXPECT_EXIT(openError("main", "in.txt"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(memoryError("LinkedList", "New Link"), testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(fatalError("main", "text"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(readError("main", "in.txt"), testing::ExitedWithCode(1), "");
}

}  // namespace
