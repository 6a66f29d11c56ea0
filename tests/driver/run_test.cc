#include "driver/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "support/terminals.h"
#include "support/vt_screen.h"

namespace {

TEST(RunTest, QuietCodeIsComparedAsAWholeString) {
  struct Row {
    const char* argument;
    bool quiet;
  };
  const Row rows[] = {
      {"-24031", true}, {"-2403", false},   {"-240311", false}, {"", false},
      {"24031", false}, {"-24031 ", false}, {"/24031", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    EXPECT_EQ(isQuietCode(row.argument), row.quiet);
  }
}

TEST(RunTest, BannerLandsTwoRowsBelowTheStartingRowInItsColours) {
  for (int startRow : {1, 13, 24, 25}) {
    SCOPED_TRACE(startRow);
    PipeTerminal terminal;
    VtScreen screen(80, 25, startRow);
    screen.feed("MARK\r");
    {
      std::unique_ptr<Console> console(
          Console::openOnTerminal(terminal.writeFd, stdout));
      ASSERT_NE(console, nullptr);
      showBanner(*console);
      screen.feed(terminal.take());
      // Started on one of the last three rows, the banner scrolls the screen.
      int mark = startRow < 22 ? startRow : 22;
      int banner = mark + 2;
      EXPECT_EQ(screen.rowText(mark), "MARK");
      EXPECT_EQ(
          screen.rowText(banner),
          "|-|exlin's String Replacement Program!" + std::string(42, ' '));
      for (int column = 1; column <= 38; ++column) {
        const VtCell& cell = screen.cell(column, banner);
        // Red, brown, then light grey in the terminal's own colour.
        EXPECT_EQ(cell.foreground, column <= 3    ? 4
                                   : column <= 11 ? 6
                                                  : -1)
            << column;
        EXPECT_EQ(cell.background, -1) << column;
      }
      EXPECT_EQ(screen.cursorColumn(), 1);
      EXPECT_EQ(screen.cursorRow(), banner);
    }
    // Deleting the console restores the terminal's colours and cursor.
    screen.feed(terminal.take());
    EXPECT_TRUE(screen.colorsAreDefault());
    EXPECT_TRUE(screen.cursorVisible());
  }
}

}  // namespace
