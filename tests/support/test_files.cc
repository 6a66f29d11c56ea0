#include "support/test_files.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void writeFully(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t put = write(fd, bytes, count);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    bytes += put;
    count -= static_cast<size_t>(put);
  }
}

}  // namespace

ScopedFd::~ScopedFd() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

TempFile::TempFile(std::string_view contents) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern =
      std::string(folder != nullptr ? folder : "/tmp") + "/strrep-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    return;
  }
  path_ = pattern;
  writeFully(fd, contents.data(), contents.size());
  close(fd);
}

TempFile::~TempFile() {
  if (!path_.empty()) {
    unlink(path_.c_str());
  }
}

int TempFile::openForReading() const {
  return open(path_.c_str(), O_RDONLY);
}

int TempFile::openForWriting() const {
  return open(path_.c_str(), O_WRONLY | O_TRUNC);
}

std::string TempFile::contents() const {
  ScopedFd fd(openForReading());
  return fd.get() < 0 ? std::string() : readToEnd(fd.get());
}

FedPipe::FedPipe(std::string contents, size_t piece,
                 std::chrono::milliseconds pause) {
  int ends[2];
  if (pipe(ends) != 0) {
    return;
  }
  readFd_ = ends[0];
  const int writeFd = ends[1];
  writer_ =
      std::thread([writeFd, piece, pause, contents = std::move(contents)]() {
        // A reader that stops early makes the writes fail with EPIPE instead of
        // ending the test process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const size_t step = piece == 0 ? 1 : piece;
        for (size_t at = 0; at < contents.size(); at += step) {
          writeFully(writeFd, contents.data() + at,
                     std::min(step, contents.size() - at));
          if (pause.count() > 0) {
            std::this_thread::sleep_for(pause);
          }
        }
        close(writeFd);
      });
}

FedPipe::~FedPipe() {
  // Closing the read end first lets a writer blocked on a full pipe finish.
  if (readFd_ >= 0) {
    close(readFd_);
  }
  if (writer_.joinable()) {
    writer_.join();
  }
}

FailingSource::FailingSource(std::string_view contents) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t dataPages = (contents.size() + page - 1) / page + 1;
  mappedSize_ = (dataPages + 1) * page;
  void* mapping = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    mappedSize_ = 0;
    return;
  }
  mapping_ = mapping;
  char* guard = static_cast<char*>(mapping) + dataPages * page;
  munmap(guard, page);
  mappedSize_ -= page;
  char* start = guard - contents.size();
  std::memcpy(start, contents.data(), contents.size());
  fd_ = open("/proc/self/mem", O_RDONLY);
  if (fd_ >= 0 && lseek(fd_, reinterpret_cast<off_t>(start), SEEK_SET) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

FailingSource::~FailingSource() {
  if (fd_ >= 0) {
    close(fd_);
  }
  if (mapping_ != nullptr) {
    munmap(mapping_, mappedSize_);
  }
}

std::string readToEnd(int fd) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}
