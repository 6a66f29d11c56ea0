#include "support/pipe_terminal.h"

#include <fcntl.h>
#include <unistd.h>

PipeTerminal::PipeTerminal(size_t capacity) {
  int fds[2];
  if (pipe(fds) != 0) {
    return;
  }
  readFd = fds[0];
  writeFd = fds[1];
  ok_ = fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK) == 0;
  if (capacity > 0) {
    ok_ = ok_ && fcntl(writeFd, F_SETPIPE_SZ, static_cast<int>(capacity)) >=
                     static_cast<int>(capacity);
  }
}

PipeTerminal::~PipeTerminal() {
  if (readFd >= 0) {
    close(readFd);
    close(writeFd);
  }
}

std::string PipeTerminal::take() {
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = read(readFd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}
