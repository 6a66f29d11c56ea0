// The controlling terminal the console draws on: it opens /dev/tty (or takes a
// descriptor in tests) and sends the renderer's bytes without ever waiting in
// the hot path, and never for long anywhere: a terminal that takes no bytes for
// about half a second in all is given up. It draws only while the process is in
// the terminal's foreground. At the end of the process, and when a signal ends
// or stops it, it restores the terminal; nothing else in the program touches
// the device.

#ifndef CONSOLE_TERMINAL_DEVICE_H_
#define CONSOLE_TERMINAL_DEVICE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/byte_buffer.h"
#include "console/screen_model.h"

// The controlling terminal: the screen's bytes queue here and go out without
// blocking.
class TerminalDevice {
 public:
  TerminalDevice() = default;
  ~TerminalDevice();
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // Opens /dev/tty; false when the process has no controlling terminal, it
  // cannot be opened, or the process is not in its foreground (a background
  // job), and the screen then draws nothing.
  bool openControlling();
  // Draws on the already open `fd` instead (a pseudo-terminal or a pipe in
  // tests); the descriptor is switched to non-blocking writes and not closed by
  // the device.
  bool attach(int fd);
  // Sets the queue up to hold `capacity` bytes; false when the memory cannot be
  // had, and nothing can be drawn.
  bool allocateQueue(size_t capacity);

  // The terminal's size, 80 by 25 where it cannot be read.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool newlineTranslation() const { return newlineTranslation_; }
  // True when `stream` writes to this same terminal device.
  bool reaches(FILE* stream) const;
  // True when `file` (a status from stat or fstat) is this terminal: its
  // device, or /dev/tty standing for it.
  bool isThisTerminal(const struct stat& file) const;
  // Closes the terminal before anything was drawn: nothing is ever written to
  // it, not even a restore.
  void closeUnused();
  // True when `stream` writes to a terminal, any terminal.
  static bool isTerminal(FILE* stream);
  // True unless the process has left the terminal's foreground process group
  // (one ioctl): a background job must not draw.
  bool inForeground() const;

  // The bytes waiting for the terminal; append to it, then send.
  ByteBuffer& queue() { return queue_; }
  bool queueEmpty() const { return queue_.empty(); }
  // Writes as much of the queue as the terminal takes now; true when nothing is
  // left. A terminal that has gone away, or been given up, takes everything.
  bool sendPending();
  // Waits until the terminal has taken the whole queue; once the terminal has
  // been waited for about half a second in all, it is given up instead.
  void drain();
  // True once the terminal has been given up: nothing is sent to it any more
  // but, without waiting, the restore.
  bool gaveUp() const { return gaveUp_; }

  // Puts the terminal's colours back to its defaults (unless colours were never
  // used) and its cursor shape to its default and visible. For the end of the
  // process.
  void restore(bool color, bool blockCursorSent);
  // Makes every signal that ends the process restore the terminal the same way
  // before it ends the process, and SIGTSTP before it stops it, unless the
  // signal was ignored at start.
  void restoreOnSignals(bool color);
  // Keeps the signal handlers' restore in step with the cursor shape sent.
  void noteBlockCursor(bool sent);
  // True once after the process has been stopped or continued: the terminal
  // has been written by others since, and what the queue held is dropped.
  bool takeContinued();

 private:
  bool setUp();
  void giveUp();
  // Drops what the terminal has not taken.
  void dropQueue();

  int fd_ = -1;
  bool owned_ = false;
  int columns_ = kScreenColumns;
  int rows_ = kDefaultScreenRows;
  bool newlineTranslation_ = true;
  ByteBuffer queue_;
  // The terminal has taken part of the queue: it may stand inside a sequence.
  bool partlySent_ = false;
  // The queue was dropped while the terminal stood inside a sequence.
  bool cut_ = false;
  bool gaveUp_ = false;
  int64_t waitLeft_;
};

#endif  // CONSOLE_TERMINAL_DEVICE_H_
