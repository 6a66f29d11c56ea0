#include "driver/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "files/file_location.h"

namespace {

// The number that ends `name` after `prefix`, or -1.
int numberAfter(const char* name, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (std::strncmp(name, prefix, length) != 0) {
    return -1;
  }
  const char* digits = name + length;
  if (*digits < '0' || *digits > '9') {
    return -1;
  }
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(digits, &end, 10);
  if (*end != '\0' || errno != 0 || number > INT_MAX) {
    return -1;
  }
  return static_cast<int>(number);
}

}  // namespace

int namedDescriptor(const char* name) {
  if (std::strcmp(name, "/dev/stdin") == 0) {
    return STDIN_FILENO;
  }
  if (std::strcmp(name, "/dev/stdout") == 0) {
    return STDOUT_FILENO;
  }
  if (std::strcmp(name, "/dev/stderr") == 0) {
    return STDERR_FILENO;
  }
  const int fd = numberAfter(name, "/dev/fd/");
  return fd >= 0 ? fd : numberAfter(name, "/proc/self/fd/");
}

bool statusOfName(const char* name, struct stat* info) {
  const int fd = namedDescriptor(name);
  return fd >= 0 ? fstat(fd, info) == 0 : stat(name, info) == 0;
}

bool isStandardOutput(const struct stat& file) {
  struct stat output;
  struct stat null;
  if (fstat(STDOUT_FILENO, &output) != 0 || !sameFile(file, output)) {
    return false;
  }
  // Standard output on /dev/null takes nothing that could be mixed up.
  return !(S_ISCHR(output.st_mode) && stat("/dev/null", &null) == 0 &&
           output.st_rdev == null.st_rdev);
}

int duplicateDescriptor(int fd, bool forWriting) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    return -1;
  }
  const int access = flags & O_ACCMODE;
  if (forWriting ? access == O_RDONLY : access == O_WRONLY) {
    errno = EBADF;
    return -1;
  }
  return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}
