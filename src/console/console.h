// The text screen of the run. The banner and the progress line are drawn on an
// 80-column PC-style screen that the console keeps as a model and brings to the
// controlling terminal; standard output also passes through here, so that the
// two share one cursor when standard output is that same terminal. With no
// terminal the screen operations draw nothing.

#ifndef CONSOLE_CONSOLE_H_
#define CONSOLE_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/frame_pacer.h"
#include "console/screen_model.h"

// PC text colours the program uses.
constexpr int kBlack = 0;
constexpr int kRed = 4;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;

// Cursor shapes for setCursorShape: kCursorHidden, kCursorBlock, kCursorNormal
// (screen_model.h).

class Console {
 public:
  // The console of this process: on the controlling terminal when there is one,
  // otherwise one that draws nothing. Standard output is stdout. Restores the
  // terminal's colours and cursor when the process exits or is ended by SIGINT
  // or SIGTERM. Never null.
  static Console* openProcessConsole();

  // A console that draws nothing, with `rows` rows, writing standard output to
  // `out`.
  explicit Console(int rows = 25, FILE* out = stdout);
  // A console drawing on the terminal already open as `terminalFd` (in tests, a
  // pseudo-terminal or a pipe; not closed by the console), without colour
  // sequences unless `color`, pacing its frames by `clock`. Null when it cannot
  // be set up. Delete it to bring the terminal up to date and restore its
  // colours and cursor.
  static Console* openOnTerminal(int terminalFd, FILE* out, bool color,
                                 Clock clock = monotonicNanoseconds);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Replaces the foreground (0 to 15) and keeps the background.
  void setTextColor(int color);
  // Replaces the background (0 to 7) and keeps the foreground.
  void setTextBackground(int color);
  // Formatted text at the cursor in the current attribute; CR, LF, BEL and BS
  // act as on the PC screen, every other byte is one cell.
  void screenPrintf(const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  // Moves the cursor to a 1-based column and row; a position off the screen is
  // ignored.
  void moveCursor(int column, int row);
  int cursorRow() const;
  int cursorColumn() const;
  // Writes the inclusive rectangle row by row from `cells` (character byte,
  // attribute byte); the cursor does not move.
  void putCells(int left, int top, int right, int bottom,
                const unsigned char* cells);
  // Blanks every cell in the current attribute; cursor to column 1, row 1.
  void clearScreen();
  // 2 is the terminal's normal cursor, visible; 0 hides it; 1 is a block.
  void setCursorShape(int shape);

  // Formatted output to standard output. Pending screen output reaches the
  // terminal first, and when standard output is the same terminal the screen's
  // cursor moves with the text.
  void printOut(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Brings the terminal up to date with everything drawn so far.
  void flush();
  // True when the screen operations reach a terminal.
  bool drawsOnTerminal() const;
  // The screen as the program has drawn it.
  const ScreenModel& screen() const;

  // Frame pacing, for a loop that redraws a status line very often. Between
  // setDeferred(true) and setDeferred(false) the screen operations change only
  // the screen model; present() then draws the model on the terminal when the
  // last frameDue() said a frame was due. Turning deferral off draws at once
  // (unless the terminal is still taking earlier bytes); flush, printOut and
  // the end of the process bring the terminal fully up to date, so the final
  // screen is the same as if every frame had been drawn. The loop:
  //
  //   console.setDeferred(true);
  //   for each replacement:
  //     bool due = console.frameDue();
  //     if (due || the frame can leave a trace) {
  //       clearStatusLine(console);
  //       console.screenPrintf(...);
  //       console.present();
  //     }
  //   console.setDeferred(false);
  //
  // A frame leaves no trace when its text, printed from column 1 after
  // clearStatusLine, stays on that row (at most 79 bytes, no line feed): the
  // next clearStatusLine wipes it, so it need not even be formatted.
  void setDeferred(bool deferred);
  // True when a frame drawn now would reach the terminal: a terminal is there,
  // it has taken everything sent so far, and few frames have been drawn lately.
  // Costs a counter on most calls; the clock is read only every few calls.
  // Always false without a terminal.
  bool frameDue() {
    if (--frameCountdown_ > 0) {
      return false;
    }
    return checkFrameDue();
  }
  // Draws the model on the terminal if the last frameDue() said a frame was due
  // and no frame has been presented since; otherwise the model just keeps the
  // frame.
  void present();

 private:
  struct State;
  explicit Console(State* state);
  bool checkFrameDue();
  void update();
  void render();

  State* state_;
  int frameCountdown_ = 1;
};

#endif  // CONSOLE_CONSOLE_H_
