// The text screen of the run. The banner and the progress line are drawn on an
// 80-column PC-style screen that the console keeps as a model and brings to the
// controlling terminal; standard output also passes through here, so that the
// two share one cursor when standard output is that same terminal. With no
// terminal, or one that should not be drawn on (TERM unset, empty or "dumb", a
// background job), the screen operations draw nothing.

#ifndef CONSOLE_CONSOLE_H_
#define CONSOLE_CONSOLE_H_

#include <sys/stat.h>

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

// How openOnTerminal draws.
struct TerminalOptions {
  // Colour sequences; without them the terminal's own colours stand.
  bool color = true;
  // Characters of rowPrintf's UTF-8 text drawn as such, as on a terminal whose
  // locale is UTF-8.
  bool utf8 = false;
  // Paces the frames.
  Clock clock = monotonicNanoseconds;
  // The terminal's size; 0 for the size the terminal tells.
  int columns = 0;
  int rows = 0;
};

class Console {
 public:
  // The console of this process: on the controlling terminal when there is
  // one, TERM names a terminal that can be drawn on (set, not empty, not
  // "dumb") and the process is in the terminal's foreground; otherwise one that
  // draws nothing. Standard output is stdout. The progress line's UTF-8 is
  // drawn as such when the environment's LC_CTYPE is UTF-8. Restores the
  // terminal's colours, cursor and autowrap when the process exits, when a
  // signal ends it and before SIGTSTP stops it. Never null. When
  // `dataFile` is the controlling terminal itself (the run's data goes to the
  // screen), the console draws nothing and leaves the terminal alone.
  static Console* openProcessConsole(const struct stat* dataFile = nullptr);

  // A console that draws nothing, with `rows` rows, writing standard output to
  // `out`.
  explicit Console(int rows = 25, FILE* out = stdout);
  // A console drawing on the terminal already open as `terminalFd` (in tests, a
  // pseudo-terminal or a pipe; not closed by the console), as `options` say.
  // Null when it cannot be set up. Delete it to bring the terminal up to date
  // and restore its colours and cursor.
  static Console* openOnTerminal(int terminalFd, FILE* out,
                                 const TerminalOptions& options = {});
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
  // Formatted text at the cursor in the current attribute that keeps to the
  // cursor's row: no byte acts (CR, LF, BEL and BS show their glyphs), on a
  // UTF-8 terminal a valid UTF-8 character one column wide is one cell, and
  // text longer than the rest of the row ends in column 80 with kCutMark (»).
  // The cursor ends after the text, in column 80 at most.
  void rowPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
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

  // Sends what printOut and printMessage write to `out` from now on (standard
  // error, when standard output carries the run's data).
  void setOutput(FILE* out);
  FILE* output() const;

  // Formatted output to standard output. Pending screen output reaches the
  // terminal first, and when standard output is the same terminal the screen's
  // cursor moves with the text.
  void printOut(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A message to standard output, as printOut, whose %s arguments are names (a
  // file name, the program's name): where standard output is a terminal, each
  // byte of theirs that a terminal acts on (0x00 to 0x1F, 0x7F) is written as
  // '?', so that a name cannot move the cursor or send the terminal commands;
  // into a file or a pipe every byte stays. The format's own text is written as
  // it is. Takes %s and %% only, and allocates nothing, so that any message can
  // use it, a failed allocation's included:
  //
  //   console.printMessage("\n\nERROR: unable to write %s in %s\n",
  //                        destName, "main");
  void printMessage(const char* format, ...);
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
  // (unless the terminal's queue is full); flush, printOut and the end of the
  // process bring the terminal fully up to date, so the final screen is the
  // same as if every frame had been drawn. The loop:
  //
  //   console.setDeferred(true);
  //   for each replacement:
  //     if (console.frameDue()) {
  //       clearStatusLine(console);
  //       console.rowPrintf(...);
  //       console.present();
  //     }
  //   console.setDeferred(false);
  //
  // A frame of rowPrintf leaves no trace: the next clearStatusLine wipes it. So
  // a frame that is not due need not even be formatted; while few frames have
  // been drawn lately every frame is due, each drawn in order, and once the
  // pace has slowed, a loop told of replacements in batches may ask once per
  // batch (see drawsEveryFrame).
  void setDeferred(bool deferred);
  // True when a frame drawn now would reach the terminal: a terminal is there
  // to draw on and in the foreground, and either few frames have been drawn in
  // the last second (then every frame is due) or the terminal has taken
  // everything sent so far and the pace allows one. Costs a counter on most
  // calls; the clock is read only every few calls once the pace has slowed.
  // Always false without a terminal.
  bool frameDue() {
    if (--frameCountdown_ > 0) {
      return false;
    }
    return checkFrameDue();
  }
  // True while every frame is due (few have been drawn lately, as of the last
  // frameDue): a loop that would show only the last of a batch of frames shows
  // each of them then.
  bool drawsEveryFrame() const { return everyFrame_; }
  // Draws the model on the terminal if the last frameDue() said a frame was due
  // and no frame has been presented since; otherwise the model just keeps the
  // frame.
  void present();
  // Draws the model on the terminal now, whatever the pace, if its queue has
  // room; never waits. For a frame the loop must not leave out (its source
  // has paused).
  void presentNow();

 private:
  struct State;
  explicit Console(State* state);
  bool checkFrameDue();
  void update();
  // Brings the terminal to the model when it can be drawn on and its queue has
  // room; with `wait`, waits (within the bound) for the room and then for the
  // terminal to take everything. True when the frame was queued.
  bool render(bool wait);
  // Standard output of text the console has built, followed on the screen.
  void writeOut(const char* text, size_t length);

  State* state_;
  int frameCountdown_ = 1;
  bool everyFrame_ = true;
};

#endif  // CONSOLE_CONSOLE_H_
