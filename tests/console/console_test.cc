#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "console/status_line.h"
#include "support/terminals.h"
#include "support/vt_screen.h"

namespace {

constexpr int64_t kMicrosecond = 1000;
constexpr int64_t kMillisecond = 1000000;

int64_t fakeNow = 0;
int64_t fakeClock() {
  return fakeNow;
}

// What was written to a FILE*, read back from the start.
std::string contents(FILE* file) {
  std::fflush(file);
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  return text;
}

std::string rowText(const ScreenModel& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = screen.cell(column, row);
    text += (cell.flags & kUnknownCell) ? '.'
            : cell.character == 0       ? '_'
                                        : static_cast<char>(cell.character);
  }
  return text;
}

std::string trimmed(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Screen output as the program's banner draws it: colours, line breaks and a
// move to the row above.
void showBanner(Console& console) {
  const struct {
    int color;
    const char* text;
  } pieces[] = {{kRed, "\r\n\r\n|-|"},
                {kBrown, "exlin's "},
                {kLightGrey, "String Replacement Program!\r\n"}};
  for (const auto& piece : pieces) {
    console.setTextColor(piece.color);
    console.screenPrintf("%s", piece.text);
  }
  console.moveCursor(1, console.cursorRow() - 1);
}

void frame(Console& console, long number) {
  clearStatusLine(console);
  console.screenPrintf("(%ld) Replaced: %s with: %s", number,
                       number % 5 == 0 ? "a line\nbreak" : "cat", "dog");
}

TEST(ConsoleTest, ClearStatusLineBlanksTheCursorsRowOnly) {
  struct Row {
    const char* name;
    int column;
    int row;
  };
  const Row rows[] = {
      {"mid-screen", 37, 12},
      {"top row", 80, 1},
      {"last row", 1, 25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Console console(25, stdout);
    for (int r = 1; r <= 25; ++r) {
      console.moveCursor(1, r);
      console.screenPrintf("%s", std::string(80, 'a' + r % 26).c_str());
    }
    console.setTextColor(4);
    console.moveCursor(row.column, row.row);
    ScreenModel before = console.screen();
    clearStatusLine(console);
    const ScreenModel& after = console.screen();
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(after.cell(column, row.row), (Cell{0, 0x07, 0})) << column;
    }
    for (int r = 1; r <= 25; ++r) {
      if (r != row.row) {
        EXPECT_EQ(rowText(after, r), rowText(before, r)) << "row " << r;
      }
    }
    EXPECT_EQ(console.cursorColumn(), 1);
    EXPECT_EQ(console.cursorRow(), row.row);
    // The colours of screen output are left as they were.
    EXPECT_EQ(after.blank(), before.blank());
  }
}

TEST(ConsoleTest, ResetScreenLeavesAClearedGreyOnBlackScreen) {
  Console console(25, stdout);
  console.setTextColor(4);
  console.setCursorShape(kCursorHidden);
  console.screenPrintf("banner");
  resetScreen(console);
  const ScreenModel& screen = console.screen();
  for (int row = 1; row <= 25; ++row) {
    ASSERT_EQ(rowText(screen, row), std::string(80, '_'));
    ASSERT_EQ(screen.cell(80, row), (Cell{0, 0x07, 0}));
  }
  EXPECT_EQ(console.cursorColumn(), 1);
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(screen.cursorShape(), kCursorNormal);
  EXPECT_EQ(screen.blank(), (Cell{0, 0x07, 0}));
}

TEST(ConsoleTest, WithoutATerminalOnlyStandardOutputIsWritten) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    Console console(25, out);
    EXPECT_FALSE(console.drawsOnTerminal());
    showBanner(console);
    console.printOut("\n\n%s %d\n", "pairs:", 3);
    console.setDeferred(true);
    for (int i = 0; i < 1000; ++i) {
      EXPECT_FALSE(console.frameDue());
    }
    frame(console, 1);
    console.present();
    console.setDeferred(false);
    console.flush();
    // The model still follows the screen operations: with standard output
    // elsewhere, the progress line is drawn over the banner's row.
    EXPECT_EQ(rowText(console.screen(), 24).substr(0, 27),
              "(1) Replaced: cat with: dog");
    EXPECT_EQ(console.cursorRow(), 24);
  }
  EXPECT_EQ(contents(out), "\n\npairs: 3\n");
  std::fclose(out);
}

TEST(ConsoleTest, ScreenOutputGoesToTheTerminalAndNotToStandardOutput) {
  PipeTerminal terminal;
  FILE* out = std::tmpfile();
  std::unique_ptr<Console> console(
      Console::openOnTerminal(terminal.writeFd, out));
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->drawsOnTerminal());
  console->screenPrintf("hello");
  // Drawn at once, without a flush.
  EXPECT_EQ(terminal.take(), "\x1b[?7l\r\x1b[0mhello\x1b[?7h");
  console->printOut("count %d\n", 7);
  EXPECT_EQ(terminal.take(), "");
  EXPECT_EQ(contents(out), "count 7\n");
  std::fclose(out);
}

TEST(ConsoleTest, DeferredFramesEndAsIfEveryFrameHadBeenDrawn) {
  struct Row {
    const char* name;
    int64_t step;  // fake time between frames
    int frames;
    int drawnAtMost;
    int drawnAtLeast;
  };
  const Row rows[] = {
      {"fast frames are drawn in a burst, then paced", kMicrosecond, 5000,
       FramePacer::kBurstFrames + 1, FramePacer::kBurstFrames},
      {"frames over a few seconds keep the pace", 100 * kMicrosecond, 50000,
       FramePacer::kBurstFrames * 6 + 160, 150},
      {"slow frames are all drawn", 100 * kMillisecond, 40, 40, 40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PipeTerminal everyTerminal;
    PipeTerminal pacedTerminal;
    VtScreen every(80, 25, 25);
    VtScreen paced(80, 25, 25);
    std::unique_ptr<Console> all(
        Console::openOnTerminal(everyTerminal.writeFd, stdout));
    fakeNow = 0;
    std::unique_ptr<Console> some(Console::openOnTerminal(
        pacedTerminal.writeFd, stdout, {.clock = fakeClock}));
    ASSERT_NE(all, nullptr);
    ASSERT_NE(some, nullptr);
    some->setDeferred(true);
    int drawn = 0;
    for (long number = 1; number <= row.frames; ++number) {
      fakeNow += row.step;
      frame(*all, number);
      every.feed(everyTerminal.take());
      bool due = some->frameDue();
      frame(*some, number);
      if (due) {
        some->present();
        std::string sent = pacedTerminal.take();
        EXPECT_FALSE(sent.empty());
        paced.feed(sent);
        ++drawn;
      } else {
        EXPECT_EQ(pacedTerminal.take(), "");
      }
    }
    some->setDeferred(false);
    paced.feed(pacedTerminal.take());
    EXPECT_LE(drawn, row.drawnAtMost);
    EXPECT_GE(drawn, row.drawnAtLeast);
    EXPECT_EQ(paced.differenceFrom(every), "");
  }
}

TEST(ConsoleTest, AStalledTerminalNeverHoldsTheProgramUp) {
  // The smallest pipe there is, and nobody reading it for now.
  PipeTerminal terminal(4096);
  ASSERT_TRUE(terminal.ok());
  std::unique_ptr<Console> console(
      Console::openOnTerminal(terminal.writeFd, stdout));
  ASSERT_NE(console, nullptr);
  console->setTextColor(7);
  for (long number = 1; number <= 2000; ++number) {
    frame(*console, number);
  }
  // Now the terminal takes everything, and a flush waits for it to.
  std::string sent;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      sent += terminal.take();
      usleep(1000);
    }
    sent += terminal.take();
  });
  console->flush();
  done = true;
  reader.join();
  VtScreen screen(80, 25, 25);
  screen.feed(sent);
  EXPECT_EQ(screen.differenceFromModel(
                console->screen(), screen.cursorRow() - console->cursorRow()),
            "");
  EXPECT_EQ(screen.cursorColumn(), console->cursorColumn());
}

// Frames that find no room in a terminal that takes nothing end the burst as
// drawn frames do: the run goes back to the pace of frames, not asked about
// each replacement while output stays suspended.
TEST(ConsoleTest, FramesWithoutRoomEndTheBurst) {
  // The smallest pipe there is, and nobody reading it.
  PipeTerminal terminal(4096);
  ASSERT_TRUE(terminal.ok());
  fakeNow = 0;
  std::unique_ptr<Console> console(
      Console::openOnTerminal(terminal.writeFd, stdout, {.clock = fakeClock}));
  ASSERT_NE(console, nullptr);
  console->setDeferred(true);
  // A replacement every 10 ms for five minutes: a burst each second fills the
  // queue in the end; over the last ten seconds, frames stay a burst's worth
  // a second.
  constexpr long kSteps = 30000;
  constexpr long kLastTenSeconds = 1000;
  int due = 0;
  for (long number = 1; number <= kSteps; ++number) {
    fakeNow += 10 * kMillisecond;
    if (console->frameDue()) {
      due += number > kSteps - kLastTenSeconds;
      frame(*console, number);
      console->present();
    }
  }
  EXPECT_LE(due, 10 * (FramePacer::kBurstFrames + 1));
  console->setDeferred(false);
}

TEST(ConsoleTest, AStalledTerminalIsGivenUpAndTheRunGoesOn) {
  // The smallest pipe there is, and nobody ever reading it.
  PipeTerminal terminal(4096);
  ASSERT_TRUE(terminal.ok());
  FILE* out = std::tmpfile();
  auto start = std::chrono::steady_clock::now();
  {
    std::unique_ptr<Console> console(
        Console::openOnTerminal(terminal.writeFd, out));
    ASSERT_NE(console, nullptr);
    for (long number = 1; number <= 2000; ++number) {
      frame(*console, number);
    }
    console->printOut("count %d\n", 2000);
    console->flush();
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // About half a second of waiting in all; a loaded machine gets a few more.
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(contents(out), "count 2000\n");
  std::fclose(out);
}

TEST(ConsoleTest, RowPrintfKeepsToTheRowFromAnyColumn) {
  struct Row {
    const char* name;
    int column;
    const char* text;
    std::string row;  // '.' for cells never drawn
    int cursorColumn;
  };
  const Row rows[] = {
      {"from column 1", 1, "ab\ncd", "ab\ncd", 6},
      {"from column 78, cut", 78, "abcd", std::string(77, '.') + "ab\xAF", 80},
      {"in column 80, the text's first cell or the cut mark", 80, "ab",
       std::string(79, '.') + "\xAF", 80},
      {"the last cell exactly", 80, "a", std::string(79, '.') + "a", 80},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Console console(25, stdout);
    console.moveCursor(row.column, 12);
    console.rowPrintf("%s", row.text);
    std::string text = rowText(console.screen(), 12);
    EXPECT_EQ(text.substr(0, text.find_last_not_of('.') + 1), row.row);
    EXPECT_EQ(console.cursorColumn(), row.cursorColumn);
    EXPECT_EQ(console.cursorRow(), 12);
    EXPECT_EQ(rowText(console.screen(), 13), std::string(80, '.'));
  }
}

TEST(ConsoleTest, PrintMessageShowsNamesSafelyOnlyOnATerminal) {
  struct Row {
    const char* name;
    bool onTerminal;
    const char* format;
    const char* first;
    const char* second;
    std::string expected;  // as written to standard output
  };
  const Row rows[] = {
      {"a title sequence on a terminal", true, "\n\nERROR: open %s in %s\n",
       "x\x1b]2;owned\a", "main",
       "\r\n\r\nERROR: open x?]2;owned? in main\r\n"},
      {"the same into a file", false, "\n\nERROR: open %s in %s\n",
       "x\x1b]2;owned\a", "main", "\n\nERROR: open x\x1b]2;owned\a in main\n"},
      {"a tab and a line end in the program's name", true, "\n\t%s%s",
       "a\tb\nc", "", "\r\n\ta?b?c"},
      {"percent signs", true, "100%% %s", "%s%d", "", "100% %s%d"},
      {"UTF-8 stays", true, "%s%s", "caf\xC3\xA9", "", "caf\xC3\xA9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    FILE* out = row.onTerminal ? fdopen(dup(pty.slave), "w") : std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      Console console(25, out);
      console.printMessage(row.format, row.first, row.second);
      console.flush();
    }
    std::fflush(out);
    EXPECT_EQ(row.onTerminal ? pty.take() : contents(out), row.expected);
    std::fclose(out);
  }
}

TEST(ConsoleTest, StandardOutputOnTheSameTerminalSharesTheCursor) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  // Standard output opens the terminal on its own, as a shell's redirection
  // does.
  FILE* out = std::fopen(ptsname(pty.master), "w");
  ASSERT_NE(out, nullptr);
  {
    std::unique_ptr<Console> console(Console::openOnTerminal(pty.slave, out));
    ASSERT_NE(console, nullptr);
    showBanner(*console);
    console->printOut("\n\nPairs found: %d\n", 1);
    console->setTextColor(kLightGrey);
    clearStatusLine(*console);
    console->screenPrintf("(1) Replaced: cat with: dog");
    clearStatusLine(*console);
    console->printOut("Number of Replacements Made: %ld\n", 1L);
    console->flush();
    VtScreen screen(80, 25, 25);
    // The pty has turned standard output's line feeds into CR LF already.
    screen.feed(pty.take());
    EXPECT_EQ(trimmed(screen.rowText(21)),
              "|-|exlin's String Replacement Program!");
    EXPECT_EQ(trimmed(screen.rowText(22)), "");
    EXPECT_EQ(trimmed(screen.rowText(23)), "Pairs found: 1");
    EXPECT_EQ(trimmed(screen.rowText(24)), "Number of Replacements Made: 1");
    EXPECT_EQ(screen.cursorRow(), 25);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(console->cursorRow(), 25);
    EXPECT_EQ(console->cursorColumn(), 1);
    EXPECT_EQ(screen.differenceFromModel(console->screen(), 0), "");
  }
  std::fclose(out);
}

TEST(ConsoleTest, AMessageOfLongNamesKeepsTheCursorInStep) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  FILE* out = std::fopen(ptsname(pty.master), "w");
  ASSERT_NE(out, nullptr);
  // Two-byte characters from an odd offset: the message's pieces end inside
  // some of them.
  std::string name = "xy";
  for (int i = 0; i < 700; ++i) {
    name += "\xC3\xA9";
  }
  {
    std::unique_ptr<Console> console(Console::openOnTerminal(pty.slave, out));
    ASSERT_NE(console, nullptr);
    console->printMessage("\n\nERROR: unable to write %s in %s", name.c_str(),
                          "main");
    int column = console->cursorColumn();
    int row = console->cursorRow();
    console->screenPrintf("Z");
    console->flush();
    VtScreen screen(80, 25, 25);
    screen.feed(pty.take());
    EXPECT_EQ(screen.cursorColumn(), console->cursorColumn());
    EXPECT_EQ(screen.cursorRow(), console->cursorRow());
    // The next cell lands right after the message's last character.
    EXPECT_EQ(screen.cell(column, row).code, U'Z');
    EXPECT_EQ(screen.cell(column - 1, row).code, U'n');
  }
  std::fclose(out);
}

TEST(ConsoleTest, TheProcessConsoleFollowsStandardOutputOnItsTerminal) {
  // A child process in a session of its own, with a pseudo-terminal as its
  // controlling terminal and as its standard output: the process console finds
  // /dev/tty and has to see that standard output is the same terminal.
  Pty pty;
  ASSERT_TRUE(pty.ok());
  char name[256];
  ASSERT_EQ(ptsname_r(pty.master, name, sizeof name), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    int terminal = open(name, O_RDWR);  // becomes the controlling terminal
    if (terminal < 0 || dup2(terminal, 1) < 0) {
      _exit(2);
    }
    Console* console = Console::openProcessConsole();
    showBanner(*console);
    console->printOut("\n\nPairs found: %d\n", 1);
    console->setTextColor(kLightGrey);
    clearStatusLine(*console);
    console->screenPrintf("(1) Replaced: cat with: dog");
    // The exit brings the terminal up to date and restores it.
    std::exit(console->drawsOnTerminal() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  VtScreen screen(80, 25, 25);
  screen.feed(pty.take());
  EXPECT_EQ(trimmed(screen.rowText(22)),
            "|-|exlin's String Replacement Program!");
  EXPECT_EQ(trimmed(screen.rowText(23)), "");
  EXPECT_EQ(trimmed(screen.rowText(24)), "Pairs found: 1");
  EXPECT_EQ(trimmed(screen.rowText(25)), "(1) Replaced: cat with: dog");
  EXPECT_TRUE(screen.colorsAreDefault());
  EXPECT_TRUE(screen.cursorVisible());
}

}  // namespace
