#include "console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/vt_screen.h"

namespace {

const std::string kSpaces80(80, ' ');

// A model drawn by a renderer onto a VtScreen, as the console does it.
struct Rig {
  explicit Rig(int columns = 80, int rows = 25, int startRow = 25,
               bool color = true)
      : model(rows),
        renderer(rows, columns, rows, color),
        screen(columns, rows, startRow) {
    out.allocate(TerminalRenderer::capacityFor(rows, rows));
  }

  // Renders and passes the bytes to the screen; returns them.
  std::string render() {
    size_t bound = renderer.bytesBound(model);
    out.clear();
    renderer.render(model, out);
    EXPECT_FALSE(out.overflowed());
    EXPECT_LE(out.size(), bound);
    std::string bytes(out.view());
    screen.feed(bytes);
    return bytes;
  }
  // Standard output writing `text` to the same terminal.
  void output(const std::string& text) {
    screen.feed(text, true);
    renderer.recordOutput(model, text.data(), text.size());
  }
  void write(const std::string& text) { model.write(text.data(), text.size()); }
  // How far the terminal's rows lie below the model's.
  int rowOffset() const { return screen.cursorRow() - model.cursorRow(); }

  ScreenModel model;
  TerminalRenderer renderer;
  VtScreen screen;
  ByteBuffer out;
};

std::unique_ptr<Rig> makeRig(int columns = 80, int rows = 25, int startRow = 25,
                             bool color = true) {
  return std::make_unique<Rig>(columns, rows, startRow, color);
}

// True when `bytes` hold an SGR sequence (ESC [ digits and semicolons m).
bool hasColourSequence(const std::string& bytes) {
  for (size_t start = bytes.find("\x1b["); start != std::string::npos;
       start = bytes.find("\x1b[", start + 1)) {
    size_t end = bytes.find_first_not_of("0123456789;", start + 2);
    if (end != std::string::npos && bytes[end] == 'm') {
      return true;
    }
  }
  return false;
}

void statusLine(ScreenModel& model) {
  unsigned char cells[160];
  for (int i = 0; i < 80; ++i) {
    cells[2 * i] = 0;
    cells[2 * i + 1] = 0x07;
  }
  model.putCells(1, model.cursorRow(), 80, model.cursorRow(), cells);
  model.moveCursor(1, model.cursorRow());
}

TEST(TerminalRendererTest, BuildsTheseExactBytes) {
  using Step = std::function<void(Rig&)>;
  struct Row {
    const char* name;
    Step setup;  // rendered before, its bytes not checked
    Step step;
    std::string expected;
  };
  const Step none = [](Rig&) {};
  const Step status = [](Rig& r) { statusLine(r.model); };
  const Row rows[] = {
      {"nothing changed sends nothing", none, none, ""},
      {"first cells begin with a CR and reset the shell's colours", none,
       [](Rig& r) { r.write("ab"); }, "\x1b[?7l\r\x1b[0mab\x1b[?7h"},
      {"a colour alone is sent for the text that follows", none,
       [](Rig& r) { r.model.setTextColor(4); }, "\x1b[0;31m"},
      {"only the changed colour goes out",
       [](Rig& r) { r.model.setTextColor(4); },
       [](Rig& r) {
         r.model.setTextColor(6);
         r.model.setTextBackground(1);
       },
       "\x1b[33;44m"},
      {"light grey and black are the terminal's own colours",
       [](Rig& r) {
         r.model.setTextColor(6);
         r.model.setTextBackground(1);
       },
       [](Rig& r) {
         r.model.setTextColor(7);
         r.model.setTextBackground(0);
       },
       "\x1b[39;49m"},
      {"moves are relative", none, [](Rig& r) { r.model.moveCursor(5, 10); },
       "\r\x1b[15A\x1b[4C"},
      {"moves left", [](Rig& r) { r.model.moveCursor(40, 20); },
       [](Rig& r) { r.model.moveCursor(38, 22); }, "\x1b[2B\x1b[2D"},
      {"moves back to column 1", [](Rig& r) { r.model.moveCursor(40, 20); },
       [](Rig& r) { r.model.moveCursor(1, 20); }, "\r"},
      {"clear in grey on black is one in the terminal's colours, and homes",
       [](Rig& r) { r.write("abc"); },
       [](Rig& r) {
         r.model.setTextColor(7);
         r.model.setTextBackground(0);
         r.model.clearScreen();
       },
       "\x1b[2J\x1b[H"},
      {"clear in blue", [](Rig& r) { r.write("abc"); },
       [](Rig& r) {
         r.model.setTextBackground(1);
         r.model.clearScreen();
       },
       "\x1b[44m\x1b[2J\x1b[H"},
      {"a line feed on the last row is an IND, and the new row is drawn", none,
       [](Rig& r) { r.write("\n"); },
       "\r\x1b"
       "D\x1b[?7l\x1b[0m" +
           kSpaces80 + "\x1b[?7h\r"},
      {"cells go out as their glyphs, never raw", none,
       [](Rig& r) { r.model.write("\x1b\x9b\0\xff\x7f", 5); },
       "\x1b[?7l\r\x1b[0m\xE2\x86\x90\xC2\xA2 \xC2\xA0\xE2\x8C\x82\x1b[?7h"},
      {"bells ring", none, [](Rig& r) { r.write("\a\a\a"); }, "\a\a\a"},
      {"a flood of bells rings a few times", none,
       [](Rig& r) { r.write(std::string(100, '\a')); }, std::string(8, '\a')},
      {"hidden cursor", none, [](Rig& r) { r.model.setCursorShape(0); },
       "\x1b[?25l"},
      {"block cursor after a hidden one",
       [](Rig& r) { r.model.setCursorShape(0); },
       [](Rig& r) { r.model.setCursorShape(1); }, "\x1b[1 q\x1b[?25h"},
      {"normal cursor after a block", [](Rig& r) { r.model.setCursorShape(1); },
       [](Rig& r) { r.model.setCursorShape(2); }, "\x1b[0 q"},
      {"normal cursor when it already is", none,
       [](Rig& r) { r.model.setCursorShape(2); }, ""},
      {"status line in grey on black goes out in the terminal's colours",
       [](Rig& r) { r.model.setTextColor(7); }, status,
       "\x1b[?7l\r\x1b[0m" + kSpaces80 + "\x1b[?7h\r"},
      {"a character cell goes out as the UTF-8 of its code point", none,
       [](Rig& r) {
         r.model.putInRow('x');
         r.model.putInRow(0, U'\u03BB');
         r.model.putInRow(0, U'\U0001F600');
       },
       "\x1b[?7l\r\x1b[0mx\xCE\xBB\xF0\x9F\x98\x80\x1b[?7h"},
      {"a character that is no printable one shows its glyph instead", none,
       [](Rig& r) {
         r.model.putInRow('a', U'\u009B');
         r.model.putInRow('b', 0xD800);
         r.model.putInRow('c', 0x110000);
         r.model.putInRow('d', U'\x1B');
       },
       "\x1b[?7l\r\x1b[0mabcd\x1b[?7h"},
      {"a status line over a status line changes nothing",
       [](Rig& r) {
         r.model.setTextColor(7);
         statusLine(r.model);
       },
       status, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto rig = makeRig();
    row.setup(*rig);
    rig->render();
    row.step(*rig);
    EXPECT_EQ(rig->render(), row.expected);
  }
}

TEST(TerminalRendererTest, PcColoursMapToTheirAnsiCodes) {
  // 39 and 49 are the terminal's own colours: the PC's light grey on black
  // sends nothing while the terminal's colours stand.
  const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 39,
                              90, 94, 92, 96, 91, 95, 93, 97};
  const int background[8] = {49, 44, 42, 46, 41, 45, 43, 47};
  auto expected = [](int code) {
    return code == 39 || code == 49 ? std::string()
                                    : "\x1b[0;" + std::to_string(code) + "m";
  };
  for (int color = 0; color < 16; ++color) {
    SCOPED_TRACE(color);
    auto rig = makeRig();
    rig->model.setTextColor(color);
    EXPECT_EQ(rig->render(), expected(foreground[color]));
  }
  for (int color = 0; color < 8; ++color) {
    SCOPED_TRACE(color);
    auto rig = makeRig();
    rig->model.setTextBackground(color);
    EXPECT_EQ(rig->render(), expected(background[color]));
  }
  // Blink is bit 7 of a cell's attribute.
  auto rig = makeRig();
  const unsigned char cell[] = {'x', 0x84};
  rig->model.putCells(1, 25, 1, 25, cell);
  EXPECT_EQ(rig->render(), "\x1b[?7l\r\x1b[0;31;5mx\x1b[?7h\x1b[39;25m\r");
}

TEST(TerminalRendererTest, WithoutColourNoColourSequenceIsSent) {
  auto rig = makeRig(80, 25, 25, false);
  rig->model.setTextColor(4);
  rig->write("\r\n\r\n|-|");
  rig->model.setTextBackground(1);
  statusLine(rig->model);
  rig->model.clearScreen();
  rig->write("text");
  std::string sent = rig->render();
  EXPECT_FALSE(hasColourSequence(sent)) << sent;
  EXPECT_EQ(rig->screen.rowText(1), "text");
}

TEST(TerminalRendererTest, TheTerminalNeverWrapsOnItsOwn) {
  struct Row {
    const char* name;
    int columns;
    std::string topRow;  // row 24 as the terminal shows it
  };
  const Row rows[] = {
      {"80 columns", 80, std::string(79, 'x') + "!"},
      {"narrower: what fits is drawn", 60, std::string(60, 'x')},
      {"wider: nothing past column 80", 100, std::string(79, 'x') + "!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto rig = makeRig(row.columns);
    rig->write(std::string(79, 'x') + "!y");
    rig->render();
    EXPECT_EQ(rig->screen.rowText(24), row.topRow);
    EXPECT_EQ(rig->screen.rowText(25).substr(0, 1), "y");
    EXPECT_EQ(rig->screen.scrolls(), 1);
    EXPECT_EQ(rig->screen.cursorColumn(), 2);
    EXPECT_EQ(rig->screen.cursorRow(), 25);
    EXPECT_TRUE(rig->screen.autowrap());
  }
}

TEST(TerminalRendererTest, LayoutKeepsItsPlaceWhereverTheCursorStarts) {
  // Two line feeds, then text: it lands two rows below the starting row.
  for (int startRow : {1, 2, 12, 24, 25}) {
    SCOPED_TRACE(startRow);
    auto rig = makeRig(80, 25, startRow);
    rig->screen.feed("MARK\r");
    rig->write("\r\n\r\nbanner\r\n");
    rig->render();
    rig->model.moveCursor(1, rig->model.cursorRow() - 1);
    rig->render();
    int mark = 0;
    int banner = 0;
    for (int row = 1; row <= 25; ++row) {
      std::string text = rig->screen.rowText(row);
      if (text.rfind("MARK", 0) == 0) {
        mark = row;
      }
      if (text.rfind("banner", 0) == 0) {
        banner = row;
      }
    }
    EXPECT_EQ(banner, mark + 2);
    EXPECT_EQ(rig->screen.cursorRow(), banner);
    EXPECT_EQ(rig->screen.cursorColumn(), 1);
  }
}

// The frames of a replacement loop: a cleared status line, then a progress
// line, some of them long enough to wrap and scroll or holding control bytes.
void frame(ScreenModel& model, int number) {
  static const char* const kTexts[] = {
      "cat",
      "category",
      "x",
      ("a much longer replacement that runs past the end of the row "
       "and on to the next one"),
      "two\nrows",
      "back\rover",
      "bs\b\bX",
      "bell\a",
      "tab\there",
      ""};
  const int count = sizeof kTexts / sizeof kTexts[0];
  statusLine(model);
  char line[256];
  int length =
      std::snprintf(line, sizeof line, "(%d) Replaced: %s with: %s", number,
                    kTexts[number % count], kTexts[(number * 7 + 3) % count]);
  model.write(line, static_cast<size_t>(length));
}

TEST(TerminalRendererTest, DrawingSomeFramesEndsLikeDrawingEveryFrame) {
  struct Row {
    const char* name;
    int columns;
    int startRow;
    int every;  // frames between draws
  };
  const Row rows[] = {
      {"every other frame", 80, 25, 2},
      {"every seventh frame from the top row", 80, 1, 7},
      {"every fiftieth frame mid-screen", 80, 12, 50},
      {"every third frame on a narrow terminal", 60, 25, 3},
      {"every eleventh frame on a wide terminal", 100, 20, 11},
      {"only the last frame", 80, 25, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto all = makeRig(row.columns, 25, row.startRow);
    auto some = makeRig(row.columns, 25, row.startRow);
    for (auto* rig : {all.get(), some.get()}) {
      rig->model.setTextColor(7);
      rig->render();
    }
    for (int number = 1; number <= 300; ++number) {
      frame(all->model, number);
      all->render();
      frame(some->model, number);
      if (number % row.every == 0) {
        some->render();
      }
    }
    some->render();
    EXPECT_EQ(some->screen.differenceFrom(all->screen), "");
    if (row.columns >= 80) {
      EXPECT_EQ(all->screen.differenceFromModel(all->model, all->rowOffset()),
                "");
    }
  }
}

TEST(TerminalRendererTest, StandardOutputMovesTheCursorAsTheTerminalDoes) {
  struct Row {
    const char* name;
    int columns;
    std::vector<std::string> outputs;  // written one after the other
    int column;  // where the model's cursor ends; it starts at column 1, row 20
    int row;
  };
  const std::string full(80, 'x');
  const Row rows[] = {
      {"plain text", 80, {"abc"}, 4, 20},
      {"a newline is CR LF", 80, {"ab\ncd"}, 3, 21},
      {"a message with line ends", 80, {"\n\nERROR: x\n"}, 1, 23},
      {"a full row leaves the wrap for the next character", 80, {full}, 80, 20},
      {"... which wraps", 80, {full, "y"}, 2, 21},
      {"... or a newline takes one row only", 80, {full, "\nz"}, 2, 21},
      {"tab to the next stop", 80, {"a\tb"}, 10, 20},
      {"backspace", 80, {"abc\b\bX"}, 3, 20},
      {"UTF-8 characters take one column",
       80,
       {"\xC3\xA9\xE2\x82\xAC!"},
       4,
       20},
      {"escape sequences and stray bytes draw nothing",
       80,
       {"a\x1b[1mb\x80\xff"},
       3,
       20},
      {"lines scroll at the bottom", 80, {"1\n2\n3\n4\n5\n6\n7"}, 2, 25},
      {"a narrow terminal wraps at its width",
       60,
       {std::string(70, 'x')},
       11,
       21},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto rig = makeRig(row.columns);
    rig->model.moveCursor(1, 20);
    rig->model.setTextColor(7);
    rig->render();
    for (const std::string& text : row.outputs) {
      rig->output(text);
      rig->render();
    }
    EXPECT_EQ(rig->model.cursorColumn(), row.column);
    EXPECT_EQ(rig->model.cursorRow(), row.row);
    EXPECT_EQ(rig->rowOffset(), 0);
    if (row.columns >= 80) {
      EXPECT_EQ(rig->screen.differenceFromModel(rig->model, 0), "");
    }
    // The screen's next cell lands at the model's cursor.
    int column = rig->model.cursorColumn();
    if (column <= row.columns) {
      int cursorRow = rig->model.cursorRow();
      rig->write("S");
      rig->render();
      EXPECT_EQ(rig->screen.cell(column, cursorRow).code, U'S');
    }
  }
}

TEST(TerminalRendererTest, OutputIsNotDrawnAgain) {
  auto rig = makeRig();
  rig->model.setTextColor(7);
  rig->render();
  rig->output("summary text");
  EXPECT_EQ(rig->render(), "");
  // The model has the text in the current attribute, as the terminal shows it.
  EXPECT_EQ(rig->model.cell(1, 25), (Cell{'s', 0x07, kDefaultBackground}));
  EXPECT_EQ(rig->model.cursorColumn(), 13);
}

TEST(TerminalRendererTest, OutputPastColumn80OnAWideTerminalGoesOnFromThere) {
  auto rig = makeRig(100);
  rig->render();
  rig->output(std::string(90, 'x'));
  // Nothing in the model moved, so a render leaves the terminal's cursor at
  // column 91.
  rig->model.setTextColor(4);
  rig->render();
  rig->output("z");
  EXPECT_EQ(rig->screen.rowText(25), std::string(90, 'x') + "z");
  EXPECT_EQ(rig->model.cursorColumn(), 80);
}

}  // namespace
