#include "driver/destination.h"

#include <fcntl.h>
#include <unistd.h>

#include "report/reporters.h"

namespace {

// Standard output's text and the destination's bytes would overwrite each
// other in one file. Pipes, terminals and devices (/dev/null) are no files of
// that kind.
void refuseStandardOutput(const struct stat& destination) {
  struct stat output;
  if (S_ISREG(destination.st_mode) && fstat(STDOUT_FILENO, &output) == 0 &&
      sameFile(destination, output)) {
    fatalError("main", "destination and standard output are the same file");
  }
}

[[noreturn]] void refuseSameFile() {
  fatalError("main", "source and destination are the same file");
}

}  // namespace

int openDestination(const char* destName, const struct stat& source) {
  struct stat existing;
  if (stat(destName, &existing) == 0) {
    refuseStandardOutput(existing);
    if (sameFile(existing, source)) {
      refuseSameFile();
    }
  }
  // Opened without truncation first: the checks come again on the open file,
  // which may not be the one just looked at.
  int fd = open(destName, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    openError("main", destName);
  }
  refuseStandardOutput(info);
  if (sameFile(info, source)) {
    refuseSameFile();
  }
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    openError("main", destName);
  }
  return fd;
}

bool closeDestination(int fd) {
  return close(fd) == 0;
}
