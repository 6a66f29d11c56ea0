// A pipe standing in for a terminal in the console's tests and its fuzz
// target: the console writes to one end, the test reads back everything it
// was sent from the other, which never waits. Pty is the same with a
// pseudo-terminal pair, for where a real terminal is needed.

#ifndef SUPPORT_TERMINALS_H_
#define SUPPORT_TERMINALS_H_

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

// A pseudo-terminal pair of `columns` by `rows`: the program writes to the
// slave side, the test reads back what it was sent from the master side,
// which never waits. Both sides are closed at the end; a test that closes one
// itself sets it to -1.
class Pty {
 public:
  explicit Pty(unsigned short columns = 80, unsigned short rows = 25);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // False when the pair cannot be had.
  bool ok() const { return ok_; }
  // Everything sent since the last call, as the terminal passed it on.
  std::string take();

  int master = -1;
  int slave = -1;

 private:
  bool ok_ = false;
};

#endif  // SUPPORT_TERMINALS_H_
