#include "console/terminal_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/ending_signals.h"
#include "console/frame_pacer.h"

namespace {

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

// What the handlers need, set before they are installed.
int signalFd = -1;
volatile sig_atomic_t signalColor = 0;
volatile sig_atomic_t signalBlockCursor = 0;
// The device's wait budget left, in milliseconds.
volatile sig_atomic_t signalWaitLeftMs =
    kTerminalWaitBudget / kNanosecondsPerMillisecond;
volatile sig_atomic_t continued = 0;
pid_t mainProcess = 0;
pid_t mainThread = 0;
bool installed = false;
// The signals held back around the device's writes: those handled, apart from
// the faults, which must never be blocked.
sigset_t heldSignals;

// Raised by the thread's own fault: handled in the thread that caused it.
bool isFault(int signal) {
  return signal == SIGILL || signal == SIGTRAP || signal == SIGABRT ||
         signal == SIGBUS || signal == SIGFPE || signal == SIGSEGV ||
         signal == SIGSYS;
}

// Sends the signal on to the main thread when another one got it; true when it
// did.
bool forwardToMainThread(int signal) {
  if (isFault(signal) || getpid() != mainProcess) {
    return false;  // a fault, or a child process after a fork
  }
  if (static_cast<pid_t>(syscall(SYS_gettid)) == mainThread) {
    return false;
  }
  return syscall(SYS_tgkill, mainProcess, mainThread, signal) == 0;
}

void restoreFromHandler() {
  if (signalFd < 0 || !inForegroundOf(signalFd)) {
    return;
  }
  int64_t waitLeft =
      static_cast<int64_t>(signalWaitLeftMs) * kNanosecondsPerMillisecond;
  // The queue may have stopped inside a sequence, with autowrap off.
  writeRestore(signalFd, signalColor != 0, signalBlockCursor != 0, true,
               &waitLeft);
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_mask = heldSignals;
  // Interrupted reads and writes of the files go on once a handler returns.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// Raises `signal` with its default action, unblocked.
void raiseDefault(int signal) {
  setAction(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void onEndingSignal(int signal) {
  int savedErrno = errno;
  if (!forwardToMainThread(signal)) {
    restoreFromHandler();
    // Ends the process with the signal, and so with its exit status.
    raiseDefault(signal);
  }
  errno = savedErrno;
}

void onStop(int signal) {
  int savedErrno = errno;
  if (!forwardToMainThread(signal)) {
    restoreFromHandler();
    continued = 1;
    raiseDefault(signal);
    // Here the process has been continued.
    setAction(signal, onStop);
  }
  errno = savedErrno;
}

void onContinue(int) {
  continued = 1;
}

// True when `signal` has its default action, so that a handler may take it
// over.
bool takenOver(int signal) {
  struct sigaction old;
  return sigaction(signal, nullptr, &old) == 0 &&
         (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL;
}

}  // namespace

bool waitWritable(int fd, int64_t* waitLeft) {
  while (*waitLeft > 0) {
    struct pollfd wait = {fd, POLLOUT, 0};
    int64_t start = monotonicNanoseconds();
    int timeout =
        static_cast<int>((*waitLeft + kNanosecondsPerMillisecond - 1) /
                         kNanosecondsPerMillisecond);
    int ready = poll(&wait, 1, timeout);
    int64_t waited = monotonicNanoseconds() - start;
    *waitLeft = waited < *waitLeft ? *waitLeft - waited : 0;
    if (ready > 0) {
      return (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }
    if (ready == 0 || errno != EINTR) {
      *waitLeft = 0;
      return false;
    }
  }
  return false;
}

bool writeWithin(int fd, const char* bytes, size_t length, int64_t* waitLeft) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitWritable(fd, waitLeft)) {
        return false;
      }
    } else {
      return false;  // the terminal is gone: nothing more can be done for it
    }
  }
  return true;
}

void writeRestore(int fd, bool color, bool blockCursor, bool cut,
                  int64_t* waitLeft) {
  if (cut) {
    writeWithin(fd, "\x18\x1b[?7h", 6, waitLeft);
  }
  if (color) {
    writeWithin(fd, "\x1b[0m", 4, waitLeft);
  }
  if (blockCursor) {
    writeWithin(fd, "\x1b[0 q", 5, waitLeft);
  }
  writeWithin(fd, "\x1b[?25h", 6, waitLeft);
}

bool inForegroundOf(int fd) {
  pid_t group = tcgetpgrp(fd);
  // A descriptor that is not this process's terminal (a pipe in tests) has no
  // foreground to be out of.
  return group < 0 || group == getpgrp();
}

void installTerminalSignals(int fd, bool color) {
  signalFd = fd;
  signalColor = color ? 1 : 0;
  mainProcess = getpid();
  mainThread = static_cast<pid_t>(syscall(SYS_gettid));
  int signals[kMaxEndingSignals];
  int count = endingSignals(signals);
  // Which to take over is decided first, so that each handler's mask holds the
  // others back.
  bool taken[kMaxEndingSignals];
  sigemptyset(&heldSignals);
  for (int i = 0; i < count; ++i) {
    taken[i] = takenOver(signals[i]);
    if (taken[i] && !isFault(signals[i])) {
      sigaddset(&heldSignals, signals[i]);
    }
  }
  bool stopTaken = takenOver(SIGTSTP);
  bool continueTaken = takenOver(SIGCONT);
  if (stopTaken) {
    sigaddset(&heldSignals, SIGTSTP);
  }
  if (continueTaken) {
    sigaddset(&heldSignals, SIGCONT);
  }
  for (int i = 0; i < count; ++i) {
    if (taken[i]) {
      setAction(signals[i], onEndingSignal);
    }
  }
  if (stopTaken) {
    setAction(SIGTSTP, onStop);
  }
  if (continueTaken) {
    setAction(SIGCONT, onContinue);
  }
  installed = true;
}

void noteSignalBlockCursor(bool sent) {
  signalBlockCursor = sent ? 1 : 0;
}

void noteSignalWaitLeft(int64_t waitLeft) {
  signalWaitLeftMs = static_cast<sig_atomic_t>(
      (waitLeft + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
}

bool continuedSinceStop() {
  return continued != 0;
}

void clearContinued() {
  continued = 0;
}

SignalsHeld::SignalsHeld() {
  if (installed) {
    held_ = pthread_sigmask(SIG_BLOCK, &heldSignals, &saved_) == 0;
  }
}

SignalsHeld::~SignalsHeld() {
  if (held_) {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
}
