// The controlling terminal the console draws on: it opens /dev/tty (or takes a
// descriptor in tests) and sends the renderer's bytes without ever waiting in
// the hot path. At the end of the process, and when SIGINT or SIGTERM ends it,
// it restores the terminal; nothing else in the program touches the device.

#ifndef CONSOLE_TERMINAL_DEVICE_H_
#define CONSOLE_TERMINAL_DEVICE_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "console/screen_model.h"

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

#endif  // CONSOLE_TERMINAL_DEVICE_H_
