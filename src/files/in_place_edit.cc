#include "files/in_place_edit.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/ending_signals.h"
#include "files/attribute_copy.h"
#include "files/file_location.h"
#include "files/removal_registry.h"

namespace {

// The temporary name: a dot, the original's name, the mark and random
// letters, as mkstemp makes them.
constexpr char kNameMark[] = ".strrep-";
constexpr int kRandomLetters = 6;
constexpr int kNameTries = 100;

// What a write by another process, or a replacement, changes.
bool unchanged(const struct stat& now, const struct stat& before) {
  return sameFile(now, before) && now.st_size == before.st_size &&
         now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// Holds back this thread's ending signals while it lives: a file made and
// armed for removal in that window is never left behind by a signal to this
// thread.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    heldEndingSignals(&held);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

void randomLetters(char* out) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[kRandomLetters];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    // No entropy yet (early boot): the clock, the thread and a counter, so
    // that two edits at once still differ.
    static std::atomic<unsigned long> counter{0};
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long seed = static_cast<unsigned long>(now.tv_nsec) ^
                         static_cast<unsigned long>(gettid()) << 20 ^
                         counter.fetch_add(1) << 40;
    for (unsigned char& byte : random) {
      seed = seed * 6364136223846793005ul + 1442695040888963407ul;
      byte = static_cast<unsigned char>(seed >> 33);
    }
  }
  for (int i = 0; i < kRandomLetters; ++i) {
    out[i] = kLetters[random[i] % (sizeof kLetters - 1)];
  }
}

// `.NAME.strrep-XXXXXX`, NAME cut short where the whole would be longer than
// a name may be.
void makeTemporaryName(const char* name, char* out) {
  constexpr size_t kMarkLength = sizeof kNameMark - 1;
  size_t kept = std::strlen(name);
  if (kept > NAME_MAX - 1 - kMarkLength - kRandomLetters) {
    kept = NAME_MAX - 1 - kMarkLength - kRandomLetters;
  }
  out[0] = '.';
  std::memcpy(out + 1, name, kept);
  std::memcpy(out + 1 + kept, kNameMark, kMarkLength);
  randomLetters(out + 1 + kept + kMarkLength);
  out[1 + kept + kMarkLength + kRandomLetters] = '\0';
}

// The unnamed file's path in /proc, through which linkat gives it a name
// without privileges.
struct ProcPath {
  char text[32];
};
ProcPath procPathOf(int fd) {
  ProcPath path;
  std::snprintf(path.text, sizeof path.text, "/proc/self/fd/%d", fd);
  return path;
}

// Whether the unnamed file can be given a name at the commit: /proc is there
// and shows it.
bool linkable(int fd) {
  struct stat shown;
  struct stat own;
  return stat(procPathOf(fd).text, &shown) == 0 && fstat(fd, &own) == 0 &&
         sameFile(shown, own);
}

// The errors of a file system that gives no flock locks, or none to a
// descriptor open for reading alone (NFS emulates flock with byte-range locks,
// whose exclusive kind needs a descriptor open for writing): the edit goes on
// unlocked, and the change check before the rename still catches another
// writer.
bool noLocksHere(int error) {
  return error == ENOLCK || error == EBADF || error == EOPNOTSUPP ||
         error == ENOSYS || error == EINVAL;
}

// Opens the located regular file for reading and waits for its lock; `held`
// gets its status once locked. Fails with kOpen or kLock, `*fd` then -1.
FileResult openLocked(const FileLocation& location, int* fd,
                      struct stat* held) {
  *fd = openat(location.directoryFd, location.name,
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) {
    return fileFailure(FileStep::kOpen, errno);
  }
  int locked;
  do {
    locked = flock(*fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  FileResult result;
  if (locked != 0 && !noLocksHere(errno)) {
    result = fileFailure(FileStep::kLock, errno);
  } else if (fstat(*fd, held) != 0) {
    result = fileFailure(FileStep::kOpen, errno);
  } else if (!S_ISREG(held->st_mode)) {
    result = fileFailure(FileStep::kOpen, EINVAL);
  }
  if (!result.ok()) {
    close(*fd);
    *fd = -1;
  }
  return result;
}

}  // namespace

InPlaceEdit::~InPlaceEdit() {
  closeAll();
}

// Gives the new file a fresh temporary name through `makeName`, which is
// called with temporaryName_ set and returns false with errno set when the
// name cannot be made; a name that exists already is tried again with other
// letters. The name is armed for removal as soon as it exists.
template <typename MakeName>
FileResult InPlaceEdit::giveTemporaryName(FileStep step, MakeName makeName) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    makeTemporaryName(name_, temporaryName_);
    int slot = claimRemoval(directoryFd_, temporaryName_);
    bool made;
    int error;
    {
      EndingSignalsHeld held;
      made = makeName();
      error = errno;
      if (made) {
        armRemoval(slot);
      }
    }
    if (made) {
      named_ = true;
      slot_ = slot;
      return {};
    }
    releaseRemoval(slot);
    temporaryName_[0] = '\0';
    if (error != EEXIST) {
      return fileFailure(step, error);
    }
  }
  return fileFailure(step, EEXIST);
}

FileResult InPlaceEdit::open(const char* name) {
  closeAll();
  for (;;) {
    FileLocation location;
    struct stat named;
    FileResult result = locateFile(name, &location, &named);
    if (!result.ok()) {
      return result;
    }
    int fd = -1;
    struct stat held;
    result = S_ISREG(named.st_mode) ? openLocked(location, &fd, &held)
                                    : fileFailure(FileStep::kOpen, EINVAL);
    struct stat now;
    if (result.ok() &&
        fstatat(location.directoryFd, location.name, &now,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(held, now)) {
      directoryFd_ = location.directoryFd;
      std::memcpy(name_, location.name, sizeof name_);
      originalFd_ = fd;
      original_ = held;
      return result;
    }
    if (fd >= 0) {
      close(fd);
    }
    close(location.directoryFd);
    if (!result.ok()) {
      return result;
    }
    // Another edit replaced the file while this one waited for the lock: the
    // name is followed again, to the file it names now.
  }
}

FileResult InPlaceEdit::createReplacement() {
  abandon();
  if (originalFd_ < 0) {
    return fileFailure(FileStep::kCreate, EBADF);
  }
  int fd = openat(directoryFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  int error = errno;
  if (fd >= 0 && !linkable(fd)) {
    close(fd);
    fd = -1;
    error = EOPNOTSUPP;
  }
  replacementFd_ = fd;
  if (fd < 0) {
    // No unnamed files here (EISDIR: a kernel that does not know them): a
    // named one beside the original.
    if (error != EOPNOTSUPP && error != EISDIR) {
      return fileFailure(FileStep::kCreate, error);
    }
    FileResult created = giveTemporaryName(FileStep::kCreate, [this] {
      replacementFd_ = openat(
          directoryFd_, temporaryName_,
          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
          0600);
      return replacementFd_ >= 0;
    });
    if (!created.ok()) {
      return created;
    }
  }
  FileResult given = giveOwnerAndAcl(originalFd_, original_, replacementFd_);
  // Private while it is written: with an ACL, 0600 also masks every named
  // entry.
  if (given.ok() && fchmod(replacementFd_, 0600) != 0) {
    given = fileFailure(FileStep::kMode, errno);
  }
  if (!given.ok()) {
    abandon();
  }
  return given;
}

FileResult InPlaceEdit::finishReplacement() {
  if (replacementFd_ < 0) {
    return fileFailure(FileStep::kSync, EBADF);
  }
  FileResult copied =
      copyAttributesAndMode(originalFd_, original_, replacementFd_);
  if (!copied.ok()) {
    return copied;
  }
  // The data reach the disk before the name does, so that a crash leaves
  // either the old file or the new one whole.
  if (fsync(replacementFd_) != 0) {
    return fileFailure(FileStep::kSync, errno);
  }
  return {};
}

FileResult InPlaceEdit::commit() {
  if (replacementFd_ < 0) {
    return fileFailure(FileStep::kRename, EBADF);
  }
  FileResult result;
  if (!named_) {
    ProcPath path = procPathOf(replacementFd_);
    result = giveTemporaryName(FileStep::kLink, [&] {
      return linkat(AT_FDCWD, path.text, directoryFd_, temporaryName_,
                    AT_SYMLINK_FOLLOW) == 0;
    });
  }
  if (result.ok()) {
    int closed = close(replacementFd_);
    replacementFd_ = -1;
    if (closed != 0) {
      result = fileFailure(FileStep::kClose, errno);
    }
  }
  struct stat now;
  if (result.ok() &&
      (fstatat(directoryFd_, name_, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
       !unchanged(now, original_))) {
    result = fileFailure(FileStep::kChanged, errno);
  }
  if (result.ok() &&
      renameat(directoryFd_, temporaryName_, directoryFd_, name_) != 0) {
    result = fileFailure(FileStep::kRename, errno);
  }
  if (!result.ok()) {
    abandon();
    return result;
  }
  releaseRemoval(slot_);
  slot_ = -1;
  named_ = false;
  temporaryName_[0] = '\0';
  // The new name reaches the disk too, where the directory can be read.
  int directory = openat(directoryFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return {};
}

void InPlaceEdit::abandon() {
  if (replacementFd_ >= 0) {
    close(replacementFd_);
    replacementFd_ = -1;
  }
  removeTemporaryName();
}

void InPlaceEdit::removeTemporaryName() {
  if (named_) {
    unlinkat(directoryFd_, temporaryName_, 0);
    releaseRemoval(slot_);
    slot_ = -1;
    named_ = false;
  }
  temporaryName_[0] = '\0';
}

void InPlaceEdit::closeAll() {
  abandon();
  if (originalFd_ >= 0) {
    close(originalFd_);
    originalFd_ = -1;
  }
  if (directoryFd_ >= 0) {
    close(directoryFd_);
    directoryFd_ = -1;
  }
}
