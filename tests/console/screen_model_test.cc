/*
 * Checks a model of an 80-column text screen held in memory: where output lands, how the cursor
 * moves, how rows scroll, and which colours and dirty marks cells end up with. Tests of cursor
 * movement and text are tables of small scripts run on new models by one shared checker, which
 * also looks for stray output in rows a script should not touch. The others drive a model directly
 * and compare whole cells. A new model starts with its cursor in column 1 of the last row, so many
 * expected results sit at the bottom.
 */
#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// A row's characters, '.' for a cell never drawn, trailing ones left off.
std::string rowText(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    // A blanked cell holds character 0 and reads as '_', which tells it from one never drawn and
    // keeps it from being trimmed off the end. A stored NUL reads the same way.
    const Cell& cell = screen.cell(column, row);
    text += (cell.flags & kUnknownCell) ? '.'
            : cell.character == 0       ? '_'
                                        : static_cast<char>(cell.character);
  }
  // For a row of dots alone the search returns npos, and adding 1 wraps it to 0, which gives the
  // empty string expected for untouched rows.
  return text.substr(0, text.find_last_not_of('.') + 1);
}

void write(ScreenModel& screen, const std::string& text) {
  screen.write(text.data(), text.size());
}

struct Line {
  int row;
  std::string text;
};

struct Row {
  const char* name;
  int rows;
  // Receives a new model; the column and row below are where the cursor must be afterwards.
  std::function<void(ScreenModel&)> run;
  int column;
  int row;
  std::vector<Line> lines;  // rows not listed are never drawn in
};

void check(const std::vector<Row>& table) {
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    ScreenModel screen(row.rows);
    row.run(screen);
    EXPECT_EQ(screen.cursorColumn(), row.column);
    EXPECT_EQ(screen.cursorRow(), row.row);
    std::set<int> listed;
    for (const Line& line : row.lines) {
      EXPECT_EQ(rowText(screen, line.row), line.text) << "row " << line.row;
      listed.insert(line.row);
    }
    // Rows the table does not list must still be undrawn, so output that strays to another row
    // fails the case.
    for (int r = 1; r <= screen.rows(); ++r) {
      if (listed.count(r) == 0) {
        EXPECT_EQ(rowText(screen, r), "") << "row " << r;
      }
    }
  }
}

TEST(ScreenModelTest, ControlBytesMoveTheCursorAsOnThePcScreen) {
  // LF does not return to column 1: "ab" from column 1 leaves the cursor in column 3, so "cd"
  // lands there on row 2 and the cursor ends in column 5. The last script passes a length of 5
  // because a NUL would end the text if it were measured as a C string.
  check({
      {"starts in column 1 of the last row",
       25,
       [](ScreenModel&) {},
       1,
       25,
       {}},
      {"CR returns to column 1 of the same row",
       25,
       [](ScreenModel& s) { write(s, "abc\rX"); },
       2,
       25,
       {{25, "Xbc"}}},
      {"LF goes down one row and keeps the column",
       25,
       [](ScreenModel& s) {
         s.moveCursor(1, 1);
         write(s, "ab\ncd");
       },
       5,
       2,
       {{1, "ab"}, {2, "..cd"}}},
      {"BEL draws nothing and leaves the cursor",
       25,
       [](ScreenModel& s) { write(s, "ab\a\acd"); },
       5,
       25,
       {{25, "abcd"}}},
      {"BS goes left and erases nothing",
       25,
       [](ScreenModel& s) { write(s, "abc\b"); },
       3,
       25,
       {{25, "abc"}}},
      {"BS stops at column 1",
       25,
       [](ScreenModel& s) { write(s, "\b\bab\b\b\bX"); },
       2,
       25,
       {{25, "Xb"}}},
      {"TAB VT FF ESC and NUL are cells",
       25,
       [](ScreenModel& s) { s.write("\t\v\f\x1b\0", 5); },
       6,
       25,
       {{25, "\t\v\f\x1b_"}}},
  });
}

TEST(ScreenModelTest, WrapsAfterColumn80AndScrollsBelowTheLastRow) {
  // The wrap happens as column 80 is filled, not when the next character arrives. Rows scrolled in
  // are blanked cells, not undrawn ones, hence the '_' runs: after the third line feed on three
  // rows, "1" is gone and "4" is written over a blank row, leaving 79 blanks.
  check({
      {"the 80th cell wraps at once",
       25,
       [](ScreenModel& s) {
         s.moveCursor(80, 1);
         write(s, "a");
       },
       1,
       2,
       {{1, std::string(79, '.').append("a")}}},
      {"text runs on in column 1 of the next row",
       25,
       [](ScreenModel& s) {
         s.moveCursor(79, 1);
         write(s, "abc");
       },
       2,
       2,
       {{1, std::string(78, '.').append("ab")}, {2, "c"}}},
      {"LF on the last row scrolls and keeps the column",
       3,
       [](ScreenModel& s) { write(s, "abcd\n"); },
       5,
       3,
       {{2, "abcd"}, {3, std::string(80, '_')}}},
      {"lines scroll up through a short screen",
       3,
       [](ScreenModel& s) {
         s.moveCursor(1, 1);
         write(s, "1\r\n2\r\n3\r\n4");
       },
       2,
       3,
       {{1, "2"}, {2, "3"}, {3, "4" + std::string(79, '_')}}},
      {"a wrap on the last row scrolls",
       2,
       [](ScreenModel& s) {
         // "a" fills the last cell of the screen and its wrap scrolls at once, so "a" ends on row
         // 1 and "b" starts the new row 2.
         s.moveCursor(80, 2);
         write(s, "ab");
       },
       2,
       2,
       {{1, std::string(79, '.').append("a")},
        {2, std::string("b").append(79, '_')}}},
  });
}

TEST(ScreenModelTest, PutInRowKeepsToTheCursorsRow) {
  check({
      {"cells go right from the cursor",
       25,
       [](ScreenModel& s) {
         s.moveCursor(1, 3);
         s.putInRow('a');
         // Here line feed and carriage return are stored as cells, where write() would move the
         // cursor.
         s.putInRow('\n');
         s.putInRow('\r');
       },
       4,
       3,
       {{3, "a\n\r"}}},
      {"the 80th cell does not wrap",
       25,
       [](ScreenModel& s) {
         s.moveCursor(79, 25);
         s.putInRow('y');
         s.putInRow('z');
       },
       80,
       25,
       {{25, std::string(78, '.') + "yz"}}},
      {"past column 80 the last cell is written again",
       25,
       [](ScreenModel& s) {
         // The cursor stays in column 80 after "y", so "z" replaces it instead of moving to row 2.
         s.moveCursor(80, 1);
         s.putInRow('y');
         s.putInRow('z');
       },
       80,
       1,
       {{1, std::string(79, '.') + "z"}}},
  });
  ScreenModel screen;
  // A character without a byte of its own is stored as code point, with byte 0. The cell still
  // carries the starting attribute 0x07 and both default-colour flags.
  screen.putInRow(0, U'\u03BB');
  EXPECT_EQ(
      screen.cell(1, 25),
      (Cell{0, 0x07, kDefaultForeground | kDefaultBackground, U'\u03BB'}));
  EXPECT_EQ(screen.scrollCount(), 0u);
}

TEST(ScreenModelTest, RowsStayInOrderAfterManyScrolls) {
  // The rows are a ring: check it wraps around several times and still reads in
  // order.
  ScreenModel screen(4);
  for (int line = 1; line <= 1000; ++line) {
    // The cursor starts on the last row, so each line feed scrolls once: 1000 lines give 1000
    // scrolls and leave 997 to 1000 on the four rows.
    write(screen, "\r\n" + std::to_string(line));
  }
  EXPECT_EQ(screen.scrollCount(), 1000u);
  for (int row = 1; row <= 4; ++row) {
    std::string text = rowText(screen, row);
    // The rest of each row is blank from the scroll, so the number ends at the first '_'.
    EXPECT_EQ(text.substr(0, text.find('_')), std::to_string(996 + row));
  }
}

TEST(ScreenModelTest, MoveCursorIgnoresPositionsOffTheScreen) {
  struct Move {
    const char* name;
    int column;
    int row;
    bool taken;
  };
  const Move moves[] = {
      {"top left", 1, 1, true},    {"bottom right", 80, 25, true},
      {"column 0", 0, 5, false},   {"column 81", 81, 5, false},
      {"row 0", 5, 0, false},      {"row 26", 5, 26, false},
      {"negative", -1, -1, false}, {"mid-screen", 37, 12, true},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    ScreenModel screen(25);
    // A known position away from the tested ones shows whether a move was ignored as a whole: for
    // column 81, row 5, the row must stay 10 and not become 5.
    screen.moveCursor(10, 10);
    screen.moveCursor(move.column, move.row);
    EXPECT_EQ(screen.cursorColumn(), move.taken ? move.column : 10);
    EXPECT_EQ(screen.cursorRow(), move.taken ? move.row : 10);
  }
}

TEST(ScreenModelTest, PutCellsWritesTheRectangleRowByRow) {
  ScreenModel screen(25);
  screen.moveCursor(5, 5);
  // Pairs of character and attribute, left to right and then down. Both corners given to putCells
  // are inside the rectangle, so 79,24 to 80,25 takes four pairs.
  const unsigned char cells[] = {'a', 0x14, 'b', 0x8F, 'c', 0x07, 'd', 0x70};
  screen.putCells(79, 24, 80, 25, cells);
  EXPECT_EQ(screen.cell(79, 24), (Cell{'a', 0x14, 0}));
  EXPECT_EQ(screen.cell(80, 24), (Cell{'b', 0x8F, 0}));
  EXPECT_EQ(screen.cell(79, 25), (Cell{'c', 0x07, 0}));
  EXPECT_EQ(screen.cell(80, 25), (Cell{'d', 0x70, 0}));
  EXPECT_EQ(screen.cursorColumn(), 5);
  EXPECT_EQ(screen.cursorRow(), 5);

  // The part of a rectangle off the screen is skipped, the rest still lands.
  screen.putCells(80, 25, 81, 26, cells);
  // Only the first pair falls on the screen; the ones beyond column 80 or row 25 must not wrap or
  // scroll, and row 24 keeps its earlier cells.
  EXPECT_EQ(screen.cell(80, 25), (Cell{'a', 0x14, 0}));
  EXPECT_EQ(rowText(screen, 24), std::string(78, '.') + "ab");
}

TEST(ScreenModelTest, ColoursReplaceOneHalfOfTheAttribute) {
  struct Step {
    const char* name;
    std::function<void(ScreenModel&)> run;
    Cell blank;
  };
  // The foreground is the low hex digit of the attribute and the background the next: background 1
  // with foreground 14 gives 0x1E. Setting one half clears only that half's default flag, so a
  // colour set over the terminal's own leaves the other half alone.
  const Step steps[] = {
      {"the terminal's colours at start",
       [](ScreenModel&) {},
       {0, 0x07, kDefaultForeground | kDefaultBackground}},
      {"a foreground keeps the default background",
       [](ScreenModel& s) { s.setTextColor(4); },
       {0, 0x04, kDefaultBackground}},
      {"a background keeps the default foreground",
       [](ScreenModel& s) { s.setTextBackground(1); },
       {0, 0x17, kDefaultForeground}},
      {"both set",
       [](ScreenModel& s) {
         s.setTextColor(14);
         s.setTextBackground(1);
       },
       {0, 0x1E, 0}},
      {"a new foreground keeps a set background",
       [](ScreenModel& s) {
         s.setTextBackground(6);
         s.setTextColor(4);
         s.setTextColor(7);
       },
       {0, 0x67, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ScreenModel screen(25);
    step.run(screen);
    EXPECT_EQ(screen.blank(), step.blank);
    write(screen, "x");
    // Written text takes the attribute and flags of the current blank; only the character differs.
    Cell drawn = step.blank;
    drawn.character = 'x';
    EXPECT_EQ(screen.cell(1, 25), drawn);
  }
}

TEST(ScreenModelTest, ClearScreenBlanksInTheCurrentAttributeAndHomesTheCursor) {
  ScreenModel screen(25);
  write(screen, "text");
  // Both colours are set so that neither default flag remains: 7 on 1 gives 0x17 with flags 0.
  screen.setTextColor(7);
  screen.setTextBackground(1);
  screen.moveCursor(40, 12);
  screen.clearScreen();
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 1);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT stops at the first wrong cell, where EXPECT could report 2000 of them.
      ASSERT_EQ(screen.cell(column, row), (Cell{0, 0x17, 0}))
          << column << "," << row;
    }
  }
}

TEST(ScreenModelTest, ScrolledInRowsAreBlankInTheCurrentAttribute) {
  ScreenModel screen(2);
  screen.setTextColor(4);
  write(screen, "\n");
  // Only the foreground was set, so the new row still has the default background flag.
  EXPECT_EQ(screen.cell(1, 2), (Cell{0, 0x04, kDefaultBackground}));
  EXPECT_EQ(screen.cell(80, 2), (Cell{0, 0x04, kDefaultBackground}));
  // This row was row 2 before the scroll and nothing was drawn in it; the undrawn state moves up
  // with the cells.
  EXPECT_TRUE(screen.cell(1, 1).flags & kUnknownCell);
}

TEST(ScreenModelTest, DirtyRowsFollowTheirCellsThroughAScroll) {
  ScreenModel screen(3);
  screen.moveCursor(1, 2);
  write(screen, "x");
  // The dirty mark of "x" is dropped here, so only what follows can make a row dirty. Moving the
  // cursor marks nothing.
  screen.markClean();
  screen.moveCursor(1, 3);
  write(screen, "y");
  EXPECT_FALSE(screen.rowDirty(2));
  EXPECT_TRUE(screen.rowDirty(3));
  // The marks move up with the rows: clean row 2 becomes row 1, and dirty row 3 becomes row 2.
  // Marks tied to screen positions would leave "y" undrawn in its new place.
  write(screen, "\n");
  // "y" is now on row 2, and the new row 3 must be drawn.
  EXPECT_FALSE(screen.rowDirty(1));
  EXPECT_TRUE(screen.rowDirty(2));
  EXPECT_TRUE(screen.rowDirty(3));
}

}  // namespace
