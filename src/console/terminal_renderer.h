// The bridge from the screen model to a real terminal. TerminalRenderer keeps
// what the terminal shows and builds the bytes that bring it to the model;
// TerminalDevice is the controlling terminal those bytes go to, written without
// ever waiting in the hot path. Nothing else in the program knows escape
// sequences or terminal devices.

#ifndef CONSOLE_TERMINAL_RENDERER_H_
#define CONSOLE_TERMINAL_RENDERER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/screen_model.h"

// Where the program starts, the cursor's row on the terminal is unknown. The
// renderer takes the cursor to be in column 1 of the model's last row and moves
// the terminal's cursor only relatively (CR, cursor up/down/left/right, IND for
// a line feed), so that everything drawn keeps its place relative to the
// starting row; after a cleared screen the two agree outright.
class TerminalRenderer {
 public:
  // A renderer for a model of `modelRows` rows on a terminal `columns` wide and
  // `rows` high. Without `color` it sends no colour sequence at all.
  // `newlineTranslation` tells whether the terminal turns a line feed written
  // to it into CR LF (as it normally does).
  TerminalRenderer(int modelRows, int columns, int rows, bool color,
                   bool newlineTranslation = true);

  // Appends to `out` the bytes that take the terminal from what it shows to
  // what `model` holds, and marks the model clean. Leaves the terminal's
  // colours at the model's current attribute (so that standard output written
  // next shows in it) and its cursor at the model's cursor.
  void render(ScreenModel& model, std::string& out);

  // Standard output wrote `text` to this terminal right after a render: moves
  // the model's cursor as the terminal moved its own and records the cells the
  // text drew as shown, in the current attribute. Lines move and scroll as the
  // terminal does it (newline translation, wrapping at the terminal's own
  // width), not as the PC screen would.
  void recordOutput(ScreenModel& model, const char* text, size_t length);

  // True once the block cursor shape has been sent (the terminal's default
  // shape then has to be restored).
  bool blockCursorSent() const { return blockShown_; }

 private:
  void moveTo(std::string& out, int row, int column);
  void setColors(std::string& out, const Cell& cell);
  void setCursorShape(std::string& out, int shape);
  void lineDownForOutput(ScreenModel& model, int& row);

  int columns_;
  int terminalRows_;
  bool color_;
  bool newlineTranslation_;
  // What the terminal shows, in the model's rows.
  ScreenModel shown_;
  // The terminal's cursor, in the model's rows. Its column is unknown at start
  // and after the terminal may have wrapped on its own; the next move then
  // begins with a CR.
  int row_;
  int column_ = 1;
  bool columnKnown_ = false;
  // Standard output left the terminal's cursor past its last column: the
  // terminal wraps on the next character it draws.
  bool pendingWrap_ = false;
  // The model's cursor when the terminal was last brought to it.
  int syncedColumn_ = 1;
  int syncedRow_;
  // The terminal's colours; unknown until the first colour sequence.
  bool colorsKnown_ = false;
  Cell colors_ = {0, 0x07, kDefaultForeground | kDefaultBackground};
  bool visible_ = true;
  bool blockShown_ = false;
  // How far the terminal has followed the model's clears, scrolls and bells.
  uint64_t clears_ = 0;
  uint64_t scrolls_ = 0;
  uint64_t bells_ = 0;
};

// The controlling terminal: the screen's bytes queue here and go out without
// blocking.
class TerminalDevice {
 public:
  TerminalDevice() = default;
  ~TerminalDevice();
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // Opens /dev/tty; false when the process has no controlling terminal (or it
  // cannot be opened), and the screen then draws nothing.
  bool openControlling();
  // Draws on the already open `fd` instead (a pseudo-terminal or a pipe in
  // tests); the descriptor is switched to non-blocking writes and not closed by
  // the device.
  bool attach(int fd);

  // The terminal's size, 80 by 25 where it cannot be read.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool newlineTranslation() const { return newlineTranslation_; }
  // True when `stream` writes to this same terminal device.
  bool reaches(FILE* stream) const;

  // The bytes waiting for the terminal; append to it, then send.
  std::string& queue() { return queue_; }
  bool queueEmpty() const { return sent_ == queue_.size(); }
  // Writes as much of the queue as the terminal takes now; true when nothing is
  // left. A terminal that has gone away takes everything.
  bool sendPending();
  // Waits until the terminal has taken the whole queue.
  void drain();

  // Puts the terminal's colours back to its defaults (unless colours were never
  // used) and its cursor shape to its default and visible. For the end of the
  // process.
  void restore(bool color, bool blockCursorSent);
  // Makes SIGINT and SIGTERM restore the terminal the same way before the
  // process ends with the signal, unless the signal was ignored at start.
  void restoreOnSignals(bool color);
  // Keeps the signal handlers' restore in step with the cursor shape sent.
  void noteBlockCursor(bool sent);

 private:
  bool setUp();

  int fd_ = -1;
  bool owned_ = false;
  int columns_ = kScreenColumns;
  int rows_ = kDefaultScreenRows;
  bool newlineTranslation_ = true;
  std::string queue_;
  size_t sent_ = 0;
};

#endif  // CONSOLE_TERMINAL_RENDERER_H_
