// File descriptors for the engine tests: temp files that delete themselves,
// pipes fed by a thread in small pieces, and a source whose reads fail after
// its bytes.

#ifndef SUPPORT_TEST_FILES_H_
#define SUPPORT_TEST_FILES_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

// Closes its descriptor when it goes out of scope; -1 holds none.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd();
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A file in the temp folder that holds `contents` and is removed when the
// object goes.
class TempFile {
 public:
  explicit TempFile(std::string_view contents = {});
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  int openForReading() const;  // -1 when it cannot be opened
  int openForWriting() const;  // truncates; -1 when it cannot be opened
  std::string contents() const;

 private:
  std::string path_;
};

// A pipe whose write end a thread fills with `contents`, `piece` bytes per
// write, and then closes; reads on it come back short.
class FedPipe {
 public:
  // With a `pause` after each piece, the reader finds the pipe empty between
  // them, as a stream that comes in as it is written.
  FedPipe(std::string contents, size_t piece,
          std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  ~FedPipe();
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;
  int readFd() const { return readFd_; }

 private:
  int readFd_ = -1;
  std::thread writer_;
};

// A source that yields `contents` and then fails with EIO instead of reaching
// its end: the bytes lie just below an unmapped page, read through
// /proc/self/mem.
class FailingSource {
 public:
  explicit FailingSource(std::string_view contents);
  ~FailingSource();
  FailingSource(const FailingSource&) = delete;
  FailingSource& operator=(const FailingSource&) = delete;
  int fd() const { return fd_; }  // -1 when the system does not allow it

 private:
  void* mapping_ = nullptr;
  size_t mappedSize_ = 0;
  int fd_ = -1;
};

// Reads fd to its end; the bytes read.
std::string readToEnd(int fd);

#endif  // SUPPORT_TEST_FILES_H_
