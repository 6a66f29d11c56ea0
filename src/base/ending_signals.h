// The signals whose default action ends the process (SIGKILL aside, which no
// handler sees): the console restores the terminal on each, and in-place
// editing removes its new file, before the signal takes its course.

#ifndef BASE_ENDING_SIGNALS_H_
#define BASE_ENDING_SIGNALS_H_

#include <csignal>

constexpr int kFixedEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Room for all of them, the real-time ones included.
constexpr int kMaxEndingSignals =
    sizeof kFixedEndingSignals / sizeof kFixedEndingSignals[0] + 64;

// Writes the signals to `signals` (room for kMaxEndingSignals); returns how
// many. The real-time ones are known only at run time.
inline int endingSignals(int* signals) {
  int count = 0;
  for (int signal : kFixedEndingSignals) {
    signals[count++] = signal;
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && count < kMaxEndingSignals;
       ++signal) {
    signals[count++] = signal;
  }
  return count;
}

// True for the signals a thread raises by its own fault: those are never
// held back, since the kernel ends a thread whose fault signal is blocked.
inline bool isFaultSignal(int signal) {
  return signal == SIGILL || signal == SIGTRAP || signal == SIGABRT ||
         signal == SIGBUS || signal == SIGFPE || signal == SIGSEGV ||
         signal == SIGSYS;
}

// Fills `set` with the ending signals that can be held back: all but the
// faults.
inline void heldEndingSignals(sigset_t* set) {
  int signals[kMaxEndingSignals];
  int count = endingSignals(signals);
  sigemptyset(set);
  for (int i = 0; i < count; ++i) {
    if (!isFaultSignal(signals[i])) {
      sigaddset(set, signals[i]);
    }
  }
}

#endif  // BASE_ENDING_SIGNALS_H_
