#include "driver/in_place.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ending_signals.h"

namespace {

constexpr char kNamePrefix[] = ".strrep-";
constexpr int kRandomLetters = 10;
constexpr int kNameTries = 100;

// What the handlers and the exit need to remove the new file. The name is
// written before `active` is set, with the signals blocked.
int directoryFd = -1;
char newName[sizeof kNamePrefix + kRandomLetters];
char originalName[NAME_MAX + 1];
volatile sig_atomic_t active = 0;
// The signals that end the process (one the run ignores, SIGXFSZ, keeps no
// handler), and the actions they had before.
int signals[kMaxEndingSignals];
int signalCount = 0;
struct sigaction previousActions[kMaxEndingSignals];
bool handlersInstalled = false;

void removeNewFile() {
  if (active != 0) {
    unlinkat(directoryFd, newName, 0);
    active = 0;
  }
}

// Only async-signal-safe calls. The previous action comes back before the
// signal is raised again: it is delivered when this handler returns, to the
// console's handler (which restores the terminal) or to the default action.
void removeAndReraise(int signal) {
  int savedErrno = errno;
  removeNewFile();
  for (int i = 0; i < signalCount; ++i) {
    if (signals[i] == signal) {
      sigaction(signal, &previousActions[i], nullptr);
    }
  }
  errno = savedErrno;
  raise(signal);
}

void endingSignalSet(sigset_t* set) {
  sigemptyset(set);
  for (int i = 0; i < signalCount; ++i) {
    sigaddset(set, signals[i]);
  }
}

// Chained after the console's handlers, which are already installed; a signal
// ignored from the start stays ignored.
void installHandlers() {
  if (handlersInstalled) {
    return;
  }
  handlersInstalled = true;
  signalCount = endingSignals(signals);
  std::atexit(removeNewFile);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = removeAndReraise;
  endingSignalSet(&action.sa_mask);
  for (int i = 0; i < signalCount; ++i) {
    if (sigaction(signals[i], nullptr, &previousActions[i]) == 0 &&
        previousActions[i].sa_handler != SIG_IGN) {
      sigaction(signals[i], &action, nullptr);
    }
  }
}

void makeNewName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[kRandomLetters];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^
                         (static_cast<unsigned long>(getpid()) << 20);
    for (unsigned char& byte : random) {
      seed = seed * 6364136223846793005ul + 1442695040888963407ul;
      byte = static_cast<unsigned char>(seed >> 33);
    }
  }
  std::memcpy(newName, kNamePrefix, sizeof kNamePrefix - 1);
  for (int i = 0; i < kRandomLetters; ++i) {
    newName[sizeof kNamePrefix - 1 + i] =
        kLetters[random[i] % (sizeof kLetters - 1)];
  }
  newName[sizeof kNamePrefix - 1 + kRandomLetters] = '\0';
}

// Creates the new file with O_EXCL, so that no file already there is ever
// used; the signals stay blocked until `active` tells the truth.
int createNewFile() {
  sigset_t blocked;
  sigset_t previous;
  endingSignalSet(&blocked);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    makeNewName();
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    int fd = openat(directoryFd, newName,
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    int openErrno = errno;
    if (fd >= 0) {
      active = 1;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd >= 0 || openErrno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// Opens the directory of `name`'s real path and keeps the file's own name;
// false when that fails or the name there is no longer `original`.
bool openDirectoryOf(const char* name, const struct stat& original) {
  static char realPath[PATH_MAX];
  if (realpath(name, realPath) == nullptr) {
    return false;
  }
  char* slash = std::strrchr(realPath, '/');
  if (slash == nullptr || std::strlen(slash + 1) > NAME_MAX) {
    return false;
  }
  std::strcpy(originalName, slash + 1);
  *(slash == realPath ? slash + 1 : slash) = '\0';
  directoryFd = open(realPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (directoryFd < 0 ||
      fstatat(directoryFd, originalName, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || info.st_dev != original.st_dev ||
      info.st_ino != original.st_ino) {
    return false;
  }
  return true;
}

// The permission bits after the owner: changing the owner clears the set-user-
// and set-group-ID bits. Owner and group are kept where the process may give
// them, the group alone where only that is allowed.
bool copyAttributes(int fd, const struct stat& original) {
  if (fchown(fd, original.st_uid, original.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), original.st_gid);
  }
  return fchmod(fd, original.st_mode & 07777) == 0;
}

void closeDirectory() {
  if (directoryFd >= 0) {
    close(directoryFd);
    directoryFd = -1;
  }
}

}  // namespace

bool reachedThroughProc(const char* name) {
  struct stat proc;
  if (lstat("/proc", &proc) != 0) {
    return false;
  }
  char path[PATH_MAX];
  char target[PATH_MAX];
  if (std::strlen(name) >= sizeof path) {
    return false;
  }
  std::strcpy(path, name);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(path, &info) != 0) {
      return false;
    }
    if (info.st_dev == proc.st_dev) {
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      return false;
    }
    ssize_t length = readlink(path, target, sizeof target - 1);
    if (length < 0) {
      return false;
    }
    target[length] = '\0';
    // A relative target is relative to the link's own directory.
    char* slash = std::strrchr(path, '/');
    size_t keep = target[0] == '/' || slash == nullptr
                      ? 0
                      : static_cast<size_t>(slash - path) + 1;
    if (keep + static_cast<size_t>(length) >= sizeof path) {
      return false;
    }
    std::memcpy(path + keep, target, static_cast<size_t>(length) + 1);
  }
  return false;
}

int openReplacementFile(const char* name, const struct stat& original) {
  if (!openDirectoryOf(name, original)) {
    closeDirectory();
    return -1;
  }
  installHandlers();
  int fd = createNewFile();
  if (fd >= 0 && !copyAttributes(fd, original)) {
    close(fd);
    removeNewFile();
    fd = -1;
  }
  if (fd < 0) {
    closeDirectory();
  }
  return fd;
}

bool finishReplacementFile(int fd, bool complete) {
  // The data reach the disk before the name does, so that a crash leaves
  // either the old file or the new one whole.
  bool written = fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (complete && written &&
      renameat(directoryFd, newName, directoryFd, originalName) == 0) {
    active = 0;
  } else {
    written = written && !complete;
  }
  removeNewFile();
  closeDirectory();
  return written;
}

const char* replacementFileName() {
  return active != 0 ? newName : "";
}
