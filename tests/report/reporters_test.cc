#include "report/reporters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "support/terminals.h"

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
      {"in place refused", inPlaceErrorText("main", "notes.txt", "Read-only"),
       "\n\nERROR: cannot edit notes.txt in place: Read-only in main\n"},
      {"write failure with its reason",
       writeFailureText("main", "notes.txt", "Operation not permitted"),
       "\n\nERROR: unable to write notes.txt in main: Operation not "
       "permitted\n"},
      {"changed during the run", changedText("main", "%s.txt"),
       "\n\nERROR: %s.txt changed during the run in main\n"},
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
  reportWriteFailure("main", "a b", "No space left on device");
  reportChanged("main", "a b");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            writeFailureText("main", "/dev/full") +
                readFailureText("main", "%s") +
                writeFailureText("main", "a b", "No space left on device") +
                changedText("main", "a b"));
}

TEST(ReportersTest, NamesInTheInPlaceLinesAreShownSafelyOnATerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  FILE* out = fdopen(dup(pty.slave), "w");
  ASSERT_NE(out, nullptr);
  {
    Console console(25, out);
    installReporterConsole(&console);
    reportWriteFailure("main", "x\x1b]2;owned\a", "Operation not permitted");
    reportChanged("main", "x\x1b]2;owned\a");
    installReporterConsole(nullptr);
    console.flush();
  }
  std::fflush(out);
  EXPECT_EQ(pty.take(),
            "\r\n\r\nERROR: unable to write x?]2;owned? in main: Operation not "
            "permitted\r\n\r\n\r\nERROR: x?]2;owned? changed during the run in "
            "main\r\n");
  std::fclose(out);
}

TEST(ReportersDeathTest, EachReporterExitsWithStatusOne) {
  EXPECT_EXIT(openError("main", "in.txt"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(memoryError("LinkedList", "New Link"), testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(fatalError("main", "text"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(readError("main", "in.txt"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(inPlaceError("main", "in.txt", "Permission denied"),
              testing::ExitedWithCode(1), "");
}

}  // namespace
