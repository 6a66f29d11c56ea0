// The progress line keeps to its row, shows its strings as glyphs (or, on a
// UTF-8 terminal, as their characters), reaches the terminal frame by frame
// while few are drawn, and, paced, ends on the screen that every frame gives.

#include "driver/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437_glyphs.h"
#include "console/status_line.h"
#include "console/utf8_text.h"
#include "support/terminals.h"
#include "support/vt_screen.h"

namespace {

// A clock that barely moves, so that after the first few frames none is due.
int64_t frozenClock() {
  static int64_t now = 1'000'000'000;
  return now += 1000;
}

// A clock a second on at every reading: every frame is due.
int64_t slowClock() {
  static int64_t now = 1'000'000'000;
  return now += 1'000'000'000;
}

std::string screenText(const ScreenModel& screen) {
  std::string text;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = screen.cell(column, row);
      text += cell.character == 0 ? ' ' : static_cast<char>(cell.character);
      if (cell.unicode != 0) {
        text += "U+" + std::to_string(cell.unicode);
      }
    }
    text += '\n';
  }
  return text + "cursor " + std::to_string(screen.cursorColumn()) + "," +
         std::to_string(screen.cursorRow());
}

// A row as the terminal shows it, in UTF-8, trailing blanks left off.
std::string shownRow(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column) {
    const Cell& cell = screen.cell(column, row);
    char utf8[kMaxUtf8Bytes];
    text.append(utf8, encodeUtf8(cell.unicode != 0 ? cell.unicode
                                                   : cp437Glyph(cell.character),
                                 utf8));
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ProgressLineTest, TheLineKeepsToItsRowAndShowsEveryByte) {
  const std::string longReplace(300, 'L');
  // "(1) Replaced: a with: " is 22 cells: 58 more fill the row exactly.
  const std::string fillingReplace(58, 'f');
  const std::string overReplace(59, 'o');
  struct Row {
    const char* name;
    std::string search;
    std::string replace;
    bool utf8;
    std::string shown;
    int cursorColumn;
  };
  const Row rows[] = {
      {"plain strings", "cat", "dog", false, "(1) Replaced: cat with: dog", 28},
      {"CR LF to LF shows the glyphs of the line ends", "\r\n", "\n", false,
       "(1) Replaced: ♪◙ with: ◙", 25},
      {"BEL, BS and CR do not act", "a", "x\a\b\ry", false,
       "(1) Replaced: a with: x•◘♪y", 28},
      {"ESC and DEL show their glyphs", "\x1b[2J", "\x7f", false,
       "(1) Replaced: ←[2J with: ⌂", 27},
      {"a line that fills the row is not cut", "a", fillingReplace, false,
       "(1) Replaced: a with: " + fillingReplace, 80},
      {"a line one cell too long ends in the cut mark", "a", overReplace, false,
       "(1) Replaced: a with: " + std::string(57, 'o') + "»", 80},
      {"a 300-byte replacement ends in column 80", "a", longReplace, false,
       "(1) Replaced: a with: " + std::string(57, 'L') + "»", 80},
      {"UTF-8 on a UTF-8 terminal", "cafe", "café", true,
       "(1) Replaced: cafe with: café", 30},
      {"UTF-8 elsewhere shows the glyphs of its bytes", "cafe", "café", false,
       "(1) Replaced: cafe with: caf├⌐", 31},
      {"a character no glyph shows", "l", "λ", true, "(1) Replaced: l with: λ",
       24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int terminal = open("/dev/null", O_WRONLY);
    std::unique_ptr<Console> console(Console::openOnTerminal(
        terminal, stdout, {.utf8 = row.utf8, .clock = slowClock}));
    ASSERT_NE(console, nullptr);
    const char* searches[] = {row.search.c_str()};
    const char* replaces[] = {row.replace.c_str()};
    {
      ProgressLine line(*console, searches, replaces);
      const int32_t batch[] = {0};
      ProgressLine::onBatch(&line, batch, 1);
    }
    const ScreenModel& screen = console->screen();
    EXPECT_EQ(shownRow(screen, 25), row.shown);
    EXPECT_EQ(console->cursorRow(), 25);
    EXPECT_EQ(console->cursorColumn(), row.cursorColumn);
    for (int other = 1; other < 25; ++other) {
      EXPECT_EQ(shownRow(screen, other), "") << "row " << other;
    }
    EXPECT_EQ(screen.bellCount(), 0u);
    EXPECT_EQ(screen.scrollCount(), 0u);
    console.reset();
    close(terminal);
  }
}

TEST(ProgressLineTest, WhileFewFramesAreDrawnEachReachesTheTerminalInOrder) {
  // [cat]{dog} [category]{group} on "Category: cat.", and then some.
  const char* searches[] = {"category", "cat"};
  const char* replaces[] = {"group", "dog"};
  const std::vector<std::vector<int32_t>> batches = {{0, 1}, {1, 1, 0}};
  PipeTerminal terminal;
  std::unique_ptr<Console> console(Console::openOnTerminal(
      terminal.writeFd, stdout, {.clock = frozenClock}));
  ASSERT_NE(console, nullptr);
  {
    ProgressLine line(*console, searches, replaces);
    for (const auto& batch : batches) {
      ProgressLine::onBatch(&line, batch.data(),
                            static_cast<int32_t>(batch.size()));
    }
  }
  // Each frame's cells end with autowrap back on: the terminal's row after
  // each of them is the frame as it saw it.
  std::string sent = terminal.take();
  VtScreen screen(80, 25, 25);
  std::vector<std::string> seen;
  for (size_t start = 0, end; start < sent.size(); start = end + 5) {
    end = sent.find("\x1b[?7h", start);
    if (end == std::string::npos) {
      break;
    }
    screen.feed(sent.substr(start, end + 5 - start));
    std::string text = screen.rowText(25);
    seen.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  const std::vector<std::string> expected = {
      "(1) Replaced: category with: group", "(2) Replaced: cat with: dog",
      "(3) Replaced: cat with: dog",        "(4) Replaced: cat with: dog",
      "(5) Replaced: category with: group",
  };
  EXPECT_EQ(seen, expected);
}

int64_t steppedNow = 0;
int64_t steppedClock() {
  return steppedNow;
}

// Once frames would wipe each other, replacements come counted, or in batches
// of which only the last can be seen: the count goes on, and a paced frame
// names the pair of the last replacement, which is neither the first of the
// batch nor the first pair of the table.
TEST(ProgressLineTest, PastTheBurstAFrameShowsTheLastReplacement) {
  const char* searches[] = {"category", "cat", "dog"};
  const char* replaces[] = {"group", "dog", "hound"};
  const int32_t batch[] = {2, 0, 1};
  struct Row {
    const char* name;
    bool counted;  // onCount of 5000000 ending in pair 1, else onBatch(batch)
    int64_t perCall;
  };
  const Row rows[] = {
      {"counted", true, 5000000},
      {"a batch", false, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PipeTerminal terminal;
    steppedNow = 0;
    std::unique_ptr<Console> console(Console::openOnTerminal(
        terminal.writeFd, stdout, {.clock = steppedClock}));
    ASSERT_NE(console, nullptr);
    {
      ProgressLine line(*console, searches, replaces);
      // With the clock standing still the burst is used up after its frames;
      // half a second later a paced frame is due.
      std::vector<int32_t> many(100, 2);
      ProgressLine::onBatch(&line, many.data(),
                            static_cast<int32_t>(many.size()));
      EXPECT_FALSE(ProgressLine::everyOne(&line));
      steppedNow = 500000000;
      // The console asks the clock only every so many calls.
      for (int k = 0; k < 1000; ++k) {
        if (row.counted) {
          ProgressLine::onCount(&line, row.perCall, 1);
        } else {
          ProgressLine::onBatch(&line, batch, 3);
        }
      }
      EXPECT_EQ(line.replacements(), 100 + 1000 * row.perCall);
    }
    VtScreen screen(80, 25, 25);
    screen.feed(terminal.take());
    const std::string shownRow = screen.rowText(25);
    const std::string text =
        shownRow.substr(0, shownRow.find_last_not_of(' ') + 1);
    ASSERT_NE(text.find(')'), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find(')')), ") Replaced: cat with: dog");
    const int64_t shown = std::stoll(text.substr(1));
    EXPECT_GT(shown, 100);
    EXPECT_EQ((shown - 100) % row.perCall, 0);
  }
}

// A stream that pauses after a replacement whose frame was not due: the pause
// shows it, rather than leaving an older frame on the screen.
TEST(ProgressLineTest, APauseShowsTheLastReplacement) {
  const char* searches[] = {"category", "cat", "dog"};
  const char* replaces[] = {"group", "dog", "hound"};
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "not paused");
    PipeTerminal terminal;
    steppedNow = 0;
    std::unique_ptr<Console> console(Console::openOnTerminal(
        terminal.writeFd, stdout, {.clock = steppedClock}));
    ASSERT_NE(console, nullptr);
    ProgressLine line(*console, searches, replaces);
    // With the clock standing still the burst is used up: the last
    // replacement's frame is not due.
    std::vector<int32_t> many(100, 2);
    ProgressLine::onBatch(&line, many.data(),
                          static_cast<int32_t>(many.size()));
    const int32_t last[] = {1};
    ProgressLine::onBatch(&line, last, 1);
    if (paused) {
      ProgressLine::onPause(&line);
    }
    VtScreen screen(80, 25, 25);
    screen.feed(terminal.take());
    const std::string row = screen.rowText(25);
    const std::string shown = row.substr(0, row.find_last_not_of(' ') + 1);
    // Unpaused, the screen still shows the last frame of the burst.
    if (paused) {
      EXPECT_EQ(shown, "(101) Replaced: cat with: dog");
    } else {
      EXPECT_NE(shown.find(") Replaced: dog with: hound"), std::string::npos)
          << shown;
    }
  }
}

TEST(ProgressLineTest, WithoutATerminalCountsAreOnlyCounted) {
  const char* searches[] = {"a"};
  const char* replaces[] = {"b"};
  Console console;
  ProgressLine line(console, searches, replaces);
  EXPECT_FALSE(ProgressLine::everyOne(&line));
  ProgressLine::onCount(&line, 7, 0);
  EXPECT_EQ(line.replacements(), 7);
}

struct PacedRow {
  const char* name;
  std::vector<const char*> searches;
  std::vector<const char*> replaces;
  std::vector<std::vector<int32_t>> batches;
};

TEST(ProgressLineTest, PacedFramesEndOnTheScreenOfEveryFrame) {
  const std::string longReplace(70, 'L');
  const std::string growingReplace(53, 'w');
  std::vector<int32_t> manyQuiet(300, 0);
  std::vector<int32_t> mixed;
  for (int i = 0; i < 200; ++i) {
    mixed.push_back(i % 7 == 3 ? 1 : i % 11 == 5 ? 2 : 0);
  }
  const PacedRow rows[] = {
      {"short lines only", {"a"}, {"b"}, {manyQuiet, manyQuiet, {0}}},
      {"line feeds and long lines among short ones",
       {"a", "b", "c"},
       {"x", "1\n2", longReplace.c_str()},
       {mixed, mixed, {0, 0, 1}}},
      {"a line that grows past the row as the count gains digits",
       {"abc"},
       {growingReplace.c_str()},
       {std::vector<int32_t>(12000, 0)}},
      {"a bell", {"a", "b"}, {"x", "\a"}, {{0, 1, 0, 0}, {1}}},
  };
  for (const PacedRow& row : rows) {
    SCOPED_TRACE(row.name);
    int terminal = open("/dev/null", O_WRONLY);
    FILE* out = std::tmpfile();
    Console* paced =
        Console::openOnTerminal(terminal, out, {.clock = frozenClock});
    ASSERT_NE(paced, nullptr);
    Console everyFrame(paced->screen().rows(), out);
    int64_t count = 0;
    {
      ProgressLine line(*paced, row.searches.data(), row.replaces.data());
      for (const auto& batch : row.batches) {
        ProgressLine::onBatch(&line, batch.data(),
                              static_cast<int32_t>(batch.size()));
        for (int32_t index : batch) {
          clearStatusLine(everyFrame);
          everyFrame.rowPrintf("(%" PRId64 ") Replaced: %s with: %s", ++count,
                               row.searches[index], row.replaces[index]);
        }
      }
      EXPECT_EQ(line.replacements(), count);
    }
    clearStatusLine(*paced);
    clearStatusLine(everyFrame);
    EXPECT_EQ(screenText(paced->screen()), screenText(everyFrame.screen()));
    EXPECT_EQ(paced->screen().scrollCount(), 0u);
    delete paced;
    close(terminal);
    std::fclose(out);
  }
}

}  // namespace
