#include "driver/destination.h"

#include <fcntl.h>
#include <unistd.h>

#include "driver/in_place.h"
#include "driver/standard_streams.h"
#include "report/reporters.h"

namespace {

bool editingInPlace = false;

[[noreturn]] void refuseSameFile() {
  fatalError("main", "source and destination are the same file");
}

// A descriptor the process was given, written from where it stands. The
// source itself may be one only where reading and writing do not meet: a
// terminal or a socket, not a pipe or a file.
int takeDescriptor(int named, const char* destName, const struct stat& source) {
  int fd = duplicateDescriptor(named, true);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    openError("main", destName);
  }
  if (sameFile(info, source) && !S_ISCHR(info.st_mode) &&
      !S_ISSOCK(info.st_mode)) {
    refuseSameFile();
  }
  return fd;
}

int openInPlace(const char* destName, const char* srceName,
                const struct stat& source) {
  if (!S_ISREG(source.st_mode) || reachedThroughProc(destName) ||
      reachedThroughProc(srceName)) {
    refuseSameFile();
  }
  int fd = openReplacementFile(destName, source);
  if (fd < 0) {
    refuseSameFile();
  }
  editingInPlace = true;
  return fd;
}

}  // namespace

int openDestination(const char* destName, const char* srceName,
                    const struct stat& source, bool standardOutput) {
  const int named = standardOutput ? STDOUT_FILENO : namedDescriptor(destName);
  if (named >= 0) {
    return takeDescriptor(named, destName, source);
  }
  struct stat existing;
  if (stat(destName, &existing) == 0 && sameFile(existing, source)) {
    if (S_ISCHR(existing.st_mode) || S_ISSOCK(existing.st_mode)) {
      // A terminal (or a socket) read and written at once, as cat would.
      int fd = open(destName, O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        openError("main", destName);
      }
      return fd;
    }
    return openInPlace(destName, srceName, source);
  }
  // Opened without truncation first: the checks come again on the open file,
  // which may not be the one just looked at.
  int fd = open(destName, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    openError("main", destName);
  }
  if (sameFile(info, source)) {
    refuseSameFile();
  }
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    openError("main", destName);
  }
  return fd;
}

bool closeDestination(int fd, bool complete) {
  if (editingInPlace) {
    editingInPlace = false;
    return finishReplacementFile(fd, complete);
  }
  return close(fd) == 0;
}
