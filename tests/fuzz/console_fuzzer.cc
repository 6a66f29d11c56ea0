// Fuzz target for the console: one input is a terminal and a sequence of
// console operations. Everything the console sends goes through a pipe into
// the test terminal of tests/console, which must end up showing the screen
// model: every known cell with its character and colours, and the cursor. The
// bytes sent must never hold a control byte other than those of the renderer's
// sequences, nor anything that is not UTF-8.
//
//   byte 0      the terminal's width: 80, 40, 60, 79, 81, 100, 132 or 200
//   byte 1      its height, 1 to 32 (byte % 32 + 1); the cursor starts on its
//               last row, the model's last row
//   byte 2      bit 0 colour, bit 1 UTF-8, bit 2 frames paced from the start
//   the rest    operations, each an opcode byte and its arguments; text is a
//               length byte (% 48) and that many bytes
//
// Opcodes (byte % 12): 0 setTextColor, 1 setTextBackground, 2 screenPrintf,
// 3 rowPrintf, 4 moveCursor (column, row; off-screen ones included),
// 5 putCells (left, top, width % 4 + 1, height % 3 + 1, then two bytes a cell),
// 6 clearScreen, 7 setCursorShape, 8 clearStatusLine, 9 a paced frame (the
// clock moves on by the next byte in hundreds of microseconds; when a frame is
// due, clearStatusLine, rowPrintf and present), 10 setDeferred on or off,
// 11 flush.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/status_line.h"
#include "console/utf8_text.h"
#include "fuzz/fuzz_support.h"
#include "support/terminals.h"
#include "support/vt_screen.h"

namespace {

constexpr int kWidths[8] = {80, 40, 60, 79, 81, 100, 132, 200};
constexpr int64_t kClockStep = 100000;  // 100 microseconds

int64_t fakeNow = 0;
int64_t fakeClock() {
  return fakeNow;
}

// The input, read a byte at a time; zeros once it is used up.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  bool done() const { return at >= size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
  std::string text() {
    size_t length = next() % 48;
    std::string bytes;
    for (size_t i = 0; i < length && !done(); ++i) {
      bytes += static_cast<char>(next());
    }
    return bytes;
  }
};

// Outside its own sequences the renderer sends only text: no control byte but
// ESC, CR, BEL and CAN, and only whole, valid UTF-8.
void checkOnlyText(const std::string& bytes) {
  const unsigned char* data =
      reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    unsigned char byte = data[i];
    check(byte >= 0x20 || byte == 0x1B || byte == '\r' || byte == '\a' ||
              byte == 0x18,
          "control byte 0x%02x sent at %zu", byte, i);
    check(byte != 0x7F, "DEL sent at %zu", i);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    char32_t code = 0;
    int length = decodeUtf8(data + i, bytes.size() - i, &code);
    check(length > 0, "byte 0x%02x at %zu is not UTF-8", byte, i);
    check(code >= 0xA0, "C1 control U+%04X sent at %zu",
          static_cast<unsigned>(code), i);
    i += static_cast<size_t>(length);
  }
}

void putSomeCells(Console& console, Input& input) {
  int left = input.next() % 90 - 4;
  int top = input.next() % 36 - 4;
  int width = input.next() % 4 + 1;
  int height = input.next() % 3 + 1;
  unsigned char cells[2 * 4 * 3];
  for (int i = 0; i < 2 * width * height; ++i) {
    cells[i] = input.next();
  }
  console.putCells(left, top, left + width - 1, top + height - 1, cells);
}

void pacedFrame(Console& console, Input& input, const std::string& text) {
  fakeNow += input.next() * kClockStep;
  if (console.frameDue()) {
    clearStatusLine(console);
    console.rowPrintf("%.*s", static_cast<int>(text.size()), text.data());
    console.present();
  }
}

void runOperation(Console& console, Input& input, bool& deferred) {
  switch (input.next() % 12) {
    case 0:
      console.setTextColor(input.next() % 16);
      break;
    case 1:
      console.setTextBackground(input.next() % 8);
      break;
    case 2: {
      std::string text = input.text();
      console.screenPrintf("%.*s", static_cast<int>(text.size()), text.data());
      break;
    }
    case 3: {
      std::string text = input.text();
      console.rowPrintf("%.*s", static_cast<int>(text.size()), text.data());
      break;
    }
    case 4: {
      int column = input.next() % 90 - 4;
      console.moveCursor(column, input.next() % 36 - 4);
      break;
    }
    case 5:
      putSomeCells(console, input);
      break;
    case 6:
      console.clearScreen();
      break;
    case 7:
      console.setCursorShape(input.next() % 4);
      break;
    case 8:
      clearStatusLine(console);
      break;
    case 9:
      pacedFrame(console, input, input.text());
      break;
    case 10:
      deferred = !deferred;
      console.setDeferred(deferred);
      break;
    default:
      console.flush();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  const int columns = kWidths[input.next() % 8];
  const int rows = input.next() % 32 + 1;
  const uint8_t flags = input.next();
  // Large enough for everything one operation sends, so that the console
  // never has to wait for it.
  PipeTerminal terminal(1 << 20);
  check(terminal.ok(), "cannot make a pipe of 1 MiB");
  FILE* out = std::fopen("/dev/null", "w");
  check(out != nullptr, "cannot open /dev/null");
  fakeNow = 1000000000;
  TerminalOptions options;
  options.color = (flags & 1) != 0;
  options.utf8 = (flags & 2) != 0;
  options.clock = fakeClock;
  options.columns = columns;
  options.rows = rows;
  std::unique_ptr<Console> console(
      Console::openOnTerminal(terminal.writeFd, out, options));
  check(console != nullptr, "no console on the pipe");
  VtScreen screen(columns, rows, rows);
  bool deferred = (flags & 4) != 0;
  console->setDeferred(deferred);
  while (!input.done()) {
    runOperation(*console, input, deferred);
    std::string sent = terminal.take();
    checkOnlyText(sent);
    screen.feed(sent);
  }
  console->flush();
  std::string sent = terminal.take();
  checkOnlyText(sent);
  screen.feed(sent);
  const std::string difference =
      screen.differenceFromModel(console->screen(), 0, options.color);
  check(difference.empty(), "%dx%d: %s", columns, rows, difference.c_str());
  int column = console->cursorColumn();
  check(screen.cursorColumn() == (column < columns ? column : columns) &&
            screen.cursorRow() == console->cursorRow(),
        "%dx%d: the terminal's cursor is at column %d row %d, the model's at "
        "column %d row %d",
        columns, rows, screen.cursorColumn(), screen.cursorRow(), column,
        console->cursorRow());
  console.reset();
  std::fclose(out);
  return 0;
}
