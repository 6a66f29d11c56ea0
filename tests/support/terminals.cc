#include "support/terminals.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

bool setNonBlocking(int fd) {
  return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

// Everything `fd`, which never waits, holds now.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace

PipeTerminal::PipeTerminal(size_t capacity) {
  int fds[2];
  if (pipe(fds) != 0) {
    return;
  }
  readFd = fds[0];
  writeFd = fds[1];
  ok_ = setNonBlocking(readFd);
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
  return readAll(readFd);
}

Pty::Pty(unsigned short columns, unsigned short rows) {
  struct winsize size = {rows, columns, 0, 0};
  ok_ = openpty(&master, &slave, nullptr, nullptr, &size) == 0 &&
        setNonBlocking(master);
}

Pty::~Pty() {
  if (master >= 0) {
    close(master);
  }
  if (slave >= 0) {
    close(slave);
  }
}

std::string Pty::take() {
  return readAll(master);
}
