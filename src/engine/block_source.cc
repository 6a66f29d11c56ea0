#include "engine/block_source.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kPipeSize = 1 << 20;

int64_t now() {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

// Waits until `fd` can be read, for at most `nanoseconds` (forever when
// negative); false when the time ran out first.
bool awaitReadable(int fd, int64_t nanoseconds) {
  struct pollfd entry = {fd, POLLIN, 0};
  const int milliseconds =
      nanoseconds < 0 ? -1 : static_cast<int>((nanoseconds + 999999) / 1000000);
  int ready;
  do {
    ready = poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  // An error of poll's own leaves it to the read to tell.
  return ready != 0;
}

}  // namespace

void BlockSource::open(int fd, size_t blockSize, size_t lookAhead,
                       bool anyOrder, const StreamFrontier* frontier) {
  fd_ = fd;
  frontier_ = frontier;
  bytes_ = nullptr;
  blockSize_ = std::max<size_t>(blockSize, 1);
  lookAhead_ = std::min(lookAhead, kMaxLookAhead);
  ended_ = false;
  carried_ = 0;
  // Files of the kernel (under /proc, say) are regular but tell a size of 0
  // and may not read at an offset: they go in order, as pipes do. A file read
  // from the middle (a shell that has read its first line) starts there.
  // Pipes, sockets and terminals tell by refusing to seek: their bytes come
  // as they are written.
  struct stat info;
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  stream_ = offset < 0 && errno == ESPIPE && frontier != nullptr;
  if (stream_) {
    // A pipe of the default 64 KiB hands a block over in four reads and four
    // waits for its writer; one that holds several blocks lets the writer run
    // ahead. Only a pipe takes it, and only up to what the system allows.
    const int size = fcntl(fd, F_GETPIPE_SZ);
    if (size > 0 && size < kPipeSize) {
      fcntl(fd, F_SETPIPE_SZ, kPipeSize);
    }
  }
  positional_ = anyOrder && offset >= 0 && fstat(fd, &info) == 0 &&
                S_ISREG(info.st_mode) && info.st_size > offset;
  base_ = positional_ ? offset : 0;
  knownSize_ = positional_ ? static_cast<uint64_t>(info.st_size - offset) : 0;
}

void BlockSource::openBytes(const uint8_t* bytes, size_t size, size_t blockSize,
                            size_t lookAhead) {
  fd_ = -1;
  bytes_ = bytes;
  blockSize_ = std::max<size_t>(blockSize, 1);
  lookAhead_ = std::min(lookAhead, kMaxLookAhead);
  ended_ = false;
  carried_ = 0;
  positional_ = true;
  stream_ = false;
  frontier_ = nullptr;
  base_ = 0;
  knownSize_ = size;
}

size_t BlockSource::readFully(uint8_t* at, size_t count, int64_t offset,
                              bool* ended, int* error) {
  if (bytes_ != nullptr) {
    const uint64_t from = std::min<uint64_t>(offset, knownSize_);
    const size_t got =
        static_cast<size_t>(std::min<uint64_t>(count, knownSize_ - from));
    std::memcpy(at, bytes_ + from, got);
    *ended = got < count;
    return got;
  }
  size_t got = 0;
  while (got < count) {
    const ssize_t n = positional_
                          ? pread(fd_, at + got, count - got,
                                  static_cast<off_t>(base_ + offset +
                                                     static_cast<int64_t>(got)))
                          : ::read(fd_, at + got, count - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      *ended = true;
      break;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever shares it.
      awaitReadable(fd_, -1);
    } else if (errno != EINTR) {
      *ended = true;
      *error = errno;
      break;
    }
  }
  return got;
}

size_t BlockSource::readStream(uint8_t* text, size_t from, size_t carried,
                               uint8_t* at, size_t count, int* error) {
  size_t got = 0;
  int64_t first = 0;
  while (got < count) {
    const ssize_t n = ::read(fd_, at + got, count - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      first = first != 0 ? first : now();
    } else if (n == 0) {
      ended_ = true;
      break;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      awaitReadable(fd_, -1);
      continue;
    } else if (errno == EINTR) {
      continue;
    } else {
      ended_ = true;
      *error = errno;
      break;
    }
    if (got == count ||
        frontier_->decidedEnd(text, from, carried + got) == from) {
      continue;
    }
    // The stream has nothing more for now. What has come goes out unless
    // more follows at once, as a writer of large blocks sends it.
    const int64_t left = first + kGatherNanoseconds - now();
    if (left <= 0 || !awaitReadable(fd_, left)) {
      break;
    }
  }
  return got;
}

BlockRead BlockSource::finish(uint8_t* text, size_t from, size_t length,
                              bool ended, int error) const {
  BlockRead block;
  block.text = text;
  block.length = length;
  block.error = error;
  // A source that ends within this block's look-ahead leaves the rest of it to
  // the next block, which then decides it.
  block.last = ended && length <= blockSize_;
  block.decideEnd = block.last ? length : blockSize_;
  if (stream_ && !ended && length < blockSize_ + lookAhead_) {
    // A read that found no more for now: the block decides what its bytes
    // decide.
    block.paused = true;
    block.decideEnd =
        std::min(blockSize_, frontier_->decidedEnd(text, from, length));
  }
  return block;
}

BlockRead BlockSource::read(int64_t index, uint8_t* buffer, size_t entry) {
  uint8_t* const reads = buffer + kPrefix;
  bool ended = false;
  int error = 0;
  if (positional_) {
    const size_t got =
        readFully(reads, blockSize_ + lookAhead_,
                  index * static_cast<int64_t>(blockSize_), &ended, &error);
    return finish(reads, 0, got, ended, error);
  }
  // In order: the look-ahead of the block before, then this block's own bytes.
  uint8_t* const text = reads - carried_;
  std::memcpy(text, carry_, carried_);
  size_t length = carried_;
  // A match of the block before ends within the bytes it carried.
  const size_t from = std::min(entry, carried_);
  if (!ended_) {
    const size_t want = blockSize_ + carrySize(lookAhead_) - carried_;
    length += stream_ ? readStream(text, from, carried_, reads, want, &error)
                      : readFully(reads, want, 0, &ended_, &error);
  }
  const BlockRead block = finish(text, from, length, ended_, error);
  // What lies past this block's positions starts the next block.
  carried_ = length > block.decideEnd ? length - block.decideEnd : 0;
  std::memcpy(carry_, text + std::min(length, block.decideEnd), carried_);
  return block;
}
