// The ending signals are every signal whose default action ends the process,
// SIGKILL aside, each once, the real-time ones included, and they fit the room
// that the console and in-place editing set aside for them.

#include "base/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The list as a caller gets it, in an array with room past the bound that
// must stay untouched.
std::vector<int> listed() {
  constexpr int kGuard = -12345;
  int signals[kMaxEndingSignals + 8];
  std::fill(std::begin(signals), std::end(signals), kGuard);
  const int count = endingSignals(signals);
  EXPECT_GE(count, 0);
  EXPECT_LE(count, kMaxEndingSignals);
  for (int i = count; i < kMaxEndingSignals + 8; ++i) {
    EXPECT_EQ(signals[i], kGuard) << "written past the count at " << i;
  }
  return std::vector<int>(signals, signals + std::max(count, 0));
}

bool holds(const std::vector<int>& signals, int signal) {
  return std::find(signals.begin(), signals.end(), signal) != signals.end();
}

TEST(EndingSignalsTest, EachSignalOnceTheRealTimeOnesIncluded) {
  const std::vector<int> signals = listed();
  EXPECT_EQ(std::set<int>(signals.begin(), signals.end()).size(),
            signals.size());
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    EXPECT_TRUE(holds(signals, signal)) << "SIGRTMIN+" << signal - SIGRTMIN;
  }
  for (int signal : signals) {
    EXPECT_GT(signal, 0);
    EXPECT_LE(signal, SIGRTMAX);
  }
}

TEST(EndingSignalsTest, TheUsualSignalsAreInAndThoseThatEndNothingOut) {
  struct Row {
    const char* name;
    int signal;
    bool listed;
  };
  const Row rows[] = {
      {"SIGHUP", SIGHUP, true},
      {"SIGINT", SIGINT, true},
      {"SIGQUIT", SIGQUIT, true},
      {"SIGTERM", SIGTERM, true},
      {"SIGPIPE", SIGPIPE, true},
      {"SIGALRM", SIGALRM, true},
      {"SIGUSR1", SIGUSR1, true},
      {"SIGUSR2", SIGUSR2, true},
      {"SIGABRT", SIGABRT, true},
      {"SIGSEGV", SIGSEGV, true},
      {"SIGBUS", SIGBUS, true},
      {"SIGXCPU", SIGXCPU, true},
      // The run ignores it, but its default action ends a process: whoever
      // keeps it at the default is ended by it.
      {"SIGXFSZ", SIGXFSZ, true},
      {"SIGKILL, which no handler sees", SIGKILL, false},
      {"SIGSTOP only stops", SIGSTOP, false},
      {"SIGTSTP only stops", SIGTSTP, false},
      {"SIGTTOU only stops", SIGTTOU, false},
      {"SIGCONT continues", SIGCONT, false},
      {"SIGCHLD is ignored by default", SIGCHLD, false},
      {"SIGWINCH is ignored by default", SIGWINCH, false},
      {"SIGURG is ignored by default", SIGURG, false},
  };
  const std::vector<int> signals = listed();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(holds(signals, row.signal), row.listed);
  }
}

// True when `signal` at its default action ends a process that raises it.
bool defaultActionEnds(int signal) {
  pid_t child = fork();
  if (child == 0) {
    // Signals that dump core leave no file behind.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, WUNTRACED) != child) {
    ADD_FAILURE() << "no child for signal " << signal;
    return false;
  }
  if (WIFSTOPPED(status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

TEST(EndingSignalsTest, ExactlyTheSignalsWhoseDefaultActionEndsTheProcess) {
  const std::vector<int> signals = listed();
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) != 0) {
      continue;  // kept by the C library for its threads: no one handles it
    }
    SCOPED_TRACE(signal);
    EXPECT_EQ(holds(signals, signal),
              signal != SIGKILL && defaultActionEnds(signal));
  }
}

}  // namespace
