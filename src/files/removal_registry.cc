#include "files/removal_registry.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/ending_signals.h"

namespace {

// Edits with a named new file at the same time; more go unregistered.
constexpr int kSlots = 256;

// A slot goes free -> pending (claimed, its name written) -> armed (a signal
// removes the file) -> free; a handler takes an armed slot to removing while
// it unlinks, and leaves it pending.
enum SlotState : int { kFree, kPending, kArmed, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  int directoryFd = 0;  // meaningful only while the slot is armed
  char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free,
              "the handlers need a lock-free state");

Slot slots[kSlots];

// The signals handled and the actions they had, written once before any
// handler is installed.
int signals[kMaxEndingSignals];
int signalCount = 0;
struct sigaction previousActions[kMaxEndingSignals];

void removeAndPassOn(int signal) {
  int savedErrno = errno;
  removeArmedFiles();
  // The previous action takes the signal when this handler returns: the
  // console's handler, which restores the terminal, or the default action.
  for (int i = 0; i < signalCount; ++i) {
    if (signals[i] == signal) {
      sigaction(signal, &previousActions[i], nullptr);
    }
  }
  errno = savedErrno;
  raise(signal);
}

bool installHandlers() {
  signalCount = endingSignals(signals);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = removeAndPassOn;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < signalCount; ++i) {
    sigaddset(&action.sa_mask, signals[i]);
  }
  for (int i = 0; i < signalCount; ++i) {
    if (sigaction(signals[i], nullptr, &previousActions[i]) == 0 &&
        (previousActions[i].sa_flags & SA_SIGINFO) == 0 &&
        previousActions[i].sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signals[i], &action, nullptr);
  }
  std::atexit(removeArmedFiles);
  return true;
}

}  // namespace

int claimRemoval(int directoryFd, const char* name) {
  if (std::strlen(name) > NAME_MAX) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kPending,
                                               std::memory_order_acquire)) {
      slots[i].directoryFd = directoryFd;
      std::strcpy(slots[i].name, name);
      return i;
    }
  }
  return -1;
}

void armRemoval(int slot) {
  if (slot >= 0) {
    // The name is written before a handler can see the slot armed.
    slots[slot].state.store(kArmed, std::memory_order_release);
  }
}

void releaseRemoval(int slot) {
  if (slot < 0) {
    return;
  }
  std::atomic<int>& state = slots[slot].state;
  for (;;) {
    int seen = state.load(std::memory_order_acquire);
    if (seen == kRemoving) {
      sched_yield();
    } else if (state.compare_exchange_weak(seen, kFree,
                                           std::memory_order_acq_rel)) {
      return;
    }
  }
}

void removeArmedFiles() {
  for (Slot& slot : slots) {
    int expected = kArmed;
    if (slot.state.compare_exchange_strong(expected, kRemoving,
                                           std::memory_order_acquire)) {
      unlinkat(slot.directoryFd, slot.name, 0);
      slot.state.store(kPending, std::memory_order_release);
    }
  }
}

void installRemovalHandlers() {
  static const bool installed = installHandlers();
  (void)installed;
}
