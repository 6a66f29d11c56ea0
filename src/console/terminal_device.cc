// Besides the queue of the renderer's bytes, these are the only bytes the
// device writes to the terminal (terminal_signals.cc), and what each does:
//
//   CAN          18          ends a sequence cut short in the queue (only when
//                            the queue was dropped part sent, or a signal came)
//   DECAWM       ESC [ ? 7 h autowrap back on, in case the cut came between the
//                            renderer's ESC [ ? 7 l and ESC [ ? 7 h (with CAN)
//   SGR          ESC [ 0 m   the terminal's default colours (only when the
//                            console draws in colour)
//   DECSCUSR     ESC [ 0 SP q
//                            the terminal's default cursor shape (only once
//                            the block shape has been sent)
//   DECTCEM      ESC [ ? 25 h
//                            shows the cursor
//
// The last three are the restore, at the end of the process and in the signal
// handlers alike.

#include "console/terminal_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal_signals.h"

TerminalDevice::~TerminalDevice() {
  if (owned_ && fd_ >= 0) {
    close(fd_);
  }
}

bool TerminalDevice::openControlling() {
  // O_NONBLOCK here belongs to this open of the terminal alone: standard
  // output, even on the same terminal, keeps blocking writes.
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;  // ENXIO: no controlling terminal (cron, CI, setsid)
  }
  if (tcgetpgrp(fd) != getpgrp()) {
    close(fd);  // a background job: writing would stop it or draw over others
    return false;
  }
  fd_ = fd;
  owned_ = true;
  return setUp();
}

bool TerminalDevice::attach(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return false;
  }
  fd_ = fd;
  owned_ = false;
  return setUp();
}

bool TerminalDevice::setUp() {
  waitLeft_ = kTerminalWaitBudget;
  struct winsize size;
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) {
      columns_ = size.ws_col;
    }
    if (size.ws_row > 0) {
      rows_ = size.ws_row;
    }
  }
  struct termios modes;
  if (tcgetattr(fd_, &modes) == 0) {
    newlineTranslation_ = (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
  }
  return true;
}

bool TerminalDevice::allocateQueue(size_t capacity) {
  return queue_.allocate(capacity);
}

bool TerminalDevice::reaches(FILE* stream) const {
  struct stat terminal;
  struct stat output;
  if (fd_ < 0 || stream == nullptr || fstat(fd_, &terminal) != 0 ||
      fstat(fileno(stream), &output) != 0) {
    return false;
  }
  if (!S_ISCHR(terminal.st_mode) || !S_ISCHR(output.st_mode)) {
    return false;
  }
  if (terminal.st_rdev == output.st_rdev) {
    return true;
  }
  // /dev/tty is a device of its own, whatever terminal it stands for; the
  // stream is on that same terminal when it is this session's controlling one.
  pid_t session = tcgetsid(fileno(stream));
  return owned_ && session != -1 && session == getsid(0);
}

bool TerminalDevice::isThisTerminal(const struct stat& file) const {
  struct stat terminal;
  if (fd_ < 0 || !S_ISCHR(file.st_mode) || fstat(fd_, &terminal) != 0) {
    return false;
  }
  if (file.st_rdev == terminal.st_rdev) {
    return true;
  }
  // Opened as /dev/tty, the device tells which terminal it stands for.
  unsigned int device = 0;
  return ioctl(fd_, TIOCGDEV, &device) == 0 && file.st_rdev == device;
}

void TerminalDevice::closeUnused() {
  if (owned_ && fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
  owned_ = false;
}

bool TerminalDevice::isTerminal(FILE* stream) {
  return stream != nullptr && isatty(fileno(stream)) == 1;
}

bool TerminalDevice::inForeground() const {
  return inForegroundOf(fd_);
}

bool TerminalDevice::sendPending() {
  // Nothing to send costs no system call.
  if (queue_.empty()) {
    return true;
  }
  // No handler runs between the check for a stop and the writes: what is left
  // of the queue after a stop is stale and must not reach the terminal.
  SignalsHeld held;
  if (gaveUp_ || continuedSinceStop()) {
    dropQueue();
    return true;
  }
  size_t sent = 0;
  while (sent < queue_.size()) {
    ssize_t written = write(fd_, queue_.data() + sent, queue_.size() - sent);
    if (written > 0) {
      sent += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // The terminal is gone: what it did not take is dropped, and nothing
      // more is sent.
      queue_.clear();
      gaveUp_ = true;
      return true;
    }
  }
  if (sent > 0) {
    queue_.consume(sent);
    partlySent_ = !queue_.empty();
  }
  return queue_.empty();
}

void TerminalDevice::drain() {
  while (!sendPending()) {
    bool writable = waitWritable(fd_, &waitLeft_);
    noteSignalWaitLeft(waitLeft_);
    if (!writable) {
      giveUp();
      return;
    }
  }
}

void TerminalDevice::giveUp() {
  dropQueue();
  gaveUp_ = true;
  waitLeft_ = 0;
  noteSignalWaitLeft(0);
}

void TerminalDevice::dropQueue() {
  if (partlySent_ && !queue_.empty()) {
    cut_ = true;
  }
  queue_.clear();
  partlySent_ = false;
}

void TerminalDevice::restore(bool color, bool blockCursorSent) {
  if (fd_ < 0 || !inForeground()) {
    return;
  }
  drain();
  writeRestore(fd_, color, blockCursorSent, cut_, &waitLeft_);
}

void TerminalDevice::restoreOnSignals(bool color) {
  installTerminalSignals(fd_, color);
  noteSignalWaitLeft(waitLeft_);
}

void TerminalDevice::noteBlockCursor(bool sent) {
  noteSignalBlockCursor(sent);
}

bool TerminalDevice::takeContinued() {
  if (!continuedSinceStop()) {
    return false;
  }
  clearContinued();
  dropQueue();
  return true;
}
