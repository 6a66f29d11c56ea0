// Besides the queue of the renderer's bytes, these are the only bytes this file
// writes to the terminal, and what each does:
//
//   CAN          18          ends a sequence that a signal cut short in the
//                            queue (only when a signal ends the process)
//   DECAWM       ESC [ ? 7 h autowrap back on, in case the cut came between the
//                            renderer's ESC [ ? 7 l and ESC [ ? 7 h (only when
//                            a signal ends the process)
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
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What the signal handlers need, set before they are installed.
int signalFd = -1;
volatile sig_atomic_t signalColor = 0;
volatile sig_atomic_t signalBlockCursor = 0;

// How long the end of the process waits for a terminal that takes no more (its
// output suspended with Ctrl-S, say) before it gives up on restoring it.
constexpr int kRestoreWaitMilliseconds = 500;

// Writes all of `bytes`, waiting for a non-blocking descriptor up to the limit;
// only async-signal-safe calls, for the signal handlers.
void writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd wait = {fd, POLLOUT, 0};
      if (poll(&wait, 1, kRestoreWaitMilliseconds) <= 0) {
        return;
      }
    } else {
      return;  // the terminal is gone: nothing more can be done for it
    }
  }
}

void writeRestore(int fd, bool color, bool blockCursor) {
  if (color) {
    writeAll(fd, "\x1b[0m", 4);
  }
  if (blockCursor) {
    writeAll(fd, "\x1b[0 q", 5);
  }
  writeAll(fd, "\x1b[?25h", 6);
}

void restoreAndReraise(int signal) {
  int savedErrno = errno;
  if (signalFd >= 0) {
    // The queue may have stopped inside a sequence, with autowrap off: end the
    // sequence first.
    writeAll(signalFd, "\x18\x1b[?7h", 6);
    writeRestore(signalFd, signalColor != 0, signalBlockCursor != 0);
  }
  errno = savedErrno;
  // The handler was installed with SA_RESETHAND and SA_NODEFER: this ends the
  // process with the signal, and so with its exit status.
  raise(signal);
}

void installHandler(int signal) {
  struct sigaction old;
  // A signal ignored from the start (nohup, a background job) stays ignored.
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = restoreAndReraise;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigaction(signal, &action, nullptr);
}

}  // namespace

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
  // A whole screen of cells in every colour fits without growing the queue
  // later.
  queue_.reserve(64 * 1024);
  return true;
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

bool TerminalDevice::sendPending() {
  while (sent_ < queue_.size()) {
    ssize_t written = write(fd_, queue_.data() + sent_, queue_.size() - sent_);
    if (written > 0) {
      sent_ += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      break;  // the terminal is gone: what it did not take is dropped
    }
  }
  queue_.clear();
  sent_ = 0;
  return true;
}

void TerminalDevice::drain() {
  while (!sendPending()) {
    struct pollfd wait = {fd_, POLLOUT, 0};
    int ready = poll(&wait, 1, -1);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    if (ready > 0 && (wait.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      queue_.clear();
      sent_ = 0;
      break;
    }
  }
}

void TerminalDevice::restore(bool color, bool blockCursorSent) {
  if (fd_ < 0) {
    return;
  }
  drain();
  writeRestore(fd_, color, blockCursorSent);
}

void TerminalDevice::restoreOnSignals(bool color) {
  signalFd = fd_;
  signalColor = color ? 1 : 0;
  installHandler(SIGINT);
  installHandler(SIGTERM);
}

void TerminalDevice::noteBlockCursor(bool sent) {
  signalBlockCursor = sent ? 1 : 0;
}
