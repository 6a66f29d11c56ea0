// A pipe standing in for a terminal in the console's tests and its fuzz
// target: the console writes to one end, the test reads back everything it
// was sent from the other, which never waits.

#ifndef SUPPORT_PIPE_TERMINAL_H_
#define SUPPORT_PIPE_TERMINAL_H_

#include <cstddef>
#include <string>

class PipeTerminal {
 public:
  // With `capacity`, the pipe holds at least that many bytes unread (0 leaves
  // the system's size). ok() is false when the pipe cannot be had.
  explicit PipeTerminal(size_t capacity = 0);
  ~PipeTerminal();
  PipeTerminal(const PipeTerminal&) = delete;
  PipeTerminal& operator=(const PipeTerminal&) = delete;

  bool ok() const { return ok_; }
  // Everything sent since the last call.
  std::string take();

  int readFd = -1;
  int writeFd = -1;

 private:
  bool ok_ = false;
};

#endif  // SUPPORT_PIPE_TERMINAL_H_
