// The terminal device's signal handlers and its bounded writes. Every signal
// whose default action ends the process restores the terminal first and then
// ends it by that same signal; SIGTSTP restores it before the process stops,
// and SIGCONT tells the device that the terminal has to be drawn afresh.
// Whichever thread a signal reaches, the restore is written by the main thread,
// the only one that writes to the terminal, unless the signal is a fault of the
// thread itself. Part of the terminal device; nothing else uses it.

#ifndef CONSOLE_TERMINAL_SIGNALS_H_
#define CONSOLE_TERMINAL_SIGNALS_H_

#include <signal.h>

#include <cstddef>
#include <cstdint>

// The longest the terminal is waited for in all, in nanoseconds: once it has
// taken no byte for this long, it is given up.
constexpr int64_t kTerminalWaitBudget = 500000000;

// Waits until `fd` takes bytes, for at most `*waitLeft` nanoseconds, and takes
// the time waited off `*waitLeft`; false when the time ran out or the terminal
// has gone. Async-signal-safe.
bool waitWritable(int fd, int64_t* waitLeft);

// Writes all of `bytes` to the non-blocking `fd`, waiting for it as
// waitWritable does; false when some were left unwritten. Async-signal-safe.
bool writeWithin(int fd, const char* bytes, size_t length, int64_t* waitLeft);

// The restore: CAN and autowrap on first when a sequence may have been cut
// short (`cut`), then the default colours (only with `color`), the default
// cursor shape (only after a block cursor) and the cursor shown.
// Async-signal-safe.
void writeRestore(int fd, bool color, bool blockCursor, bool cut,
                  int64_t* waitLeft);

// True unless `fd` is a terminal whose foreground process group is another
// than this process's (one ioctl). Async-signal-safe.
bool inForegroundOf(int fd);

// Installs the handlers for the terminal `fd`: those of the signals that end
// the process, SIGTSTP and SIGCONT. A signal ignored at start, or already
// handled by someone else (a sanitizer's fault handler), is left as it is.
void installTerminalSignals(int fd, bool color);
// Keeps the handlers' restore in step with the device.
void noteSignalBlockCursor(bool sent);
void noteSignalWaitLeft(int64_t waitLeft);

// True once the process has stopped on SIGTSTP or been continued since the
// last clearContinued: what the terminal shows is no longer known, and what is
// left of the queue is stale.
bool continuedSinceStop();
void clearContinued();

// Holds the handled signals back while it lives (in the thread that makes it),
// so that no handler runs in the middle of the device's writes.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  bool held_ = false;
  sigset_t saved_;  // the thread's signal mask before
};

#endif  // CONSOLE_TERMINAL_SIGNALS_H_
