#include "driver/destination.h"

#include <fcntl.h>
#include <unistd.h>

#include "driver/standard_streams.h"
#include "files/file_location.h"
#include "report/reporters.h"

void refuseSameFile() {
  fatalError("main", "source and destination are the same file");
}

namespace {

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

}  // namespace

int openDestination(const char* destName, const struct stat& source,
                    bool standardOutput, bool* emptyFile) {
  *emptyFile = false;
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
    refuseSameFile();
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
  // A file made just now is not truncated: on some file systems the
  // truncation alone makes the close wait for every byte to reach the disk.
  if (S_ISREG(info.st_mode) && info.st_size > 0 && ftruncate(fd, 0) != 0) {
    openError("main", destName);
  }
  *emptyFile = S_ISREG(info.st_mode);
  return fd;
}

bool closeDestination(int fd) {
  return close(fd) == 0;
}
