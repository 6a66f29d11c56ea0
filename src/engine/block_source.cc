#include "engine/block_source.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

void BlockSource::open(int fd, size_t blockSize, size_t lookAhead,
                       bool anyOrder) {
  fd_ = fd;
  bytes_ = nullptr;
  blockSize_ = std::max<size_t>(blockSize, 1);
  lookAhead_ = std::min(lookAhead, kMaxLookAhead);
  ended_ = false;
  carried_ = 0;
  // Files of the kernel (under /proc, say) are regular but tell a size of 0
  // and may not read at an offset: they go in order, as pipes do. A file read
  // from the middle (a shell that has read its first line) starts there.
  struct stat info;
  const off_t offset = lseek(fd, 0, SEEK_CUR);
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
    } else if (errno != EINTR) {
      *ended = true;
      *error = errno;
      break;
    }
  }
  return got;
}

BlockRead BlockSource::finish(uint8_t* text, size_t length, bool ended,
                              int error) const {
  BlockRead block;
  block.text = text;
  block.length = length;
  block.failed = error != 0;
  block.error = error;
  // A source that ends within this block's look-ahead leaves the rest of it to
  // the next block, which then decides it.
  block.last = ended && length <= blockSize_;
  block.decideEnd = block.last ? length : blockSize_;
  return block;
}

BlockRead BlockSource::read(int64_t index, uint8_t* buffer) {
  uint8_t* const reads = buffer + kPrefix;
  bool ended = false;
  int error = 0;
  if (positional_) {
    const size_t got =
        readFully(reads, blockSize_ + lookAhead_,
                  index * static_cast<int64_t>(blockSize_), &ended, &error);
    return finish(reads, got, ended, error);
  }
  // In order: the look-ahead of the block before, then this block's own bytes.
  uint8_t* const text = reads - carried_;
  std::memcpy(text, carry_, carried_);
  size_t length = carried_;
  if (!ended_) {
    const size_t want =
        index == 0 ? blockSize_ + carrySize(lookAhead_) : blockSize_;
    length += readFully(reads, want, 0, &ended_, &error);
  }
  // What lies past this block's positions starts the next block.
  carried_ = length > blockSize_ ? length - blockSize_ : 0;
  std::memcpy(carry_, text + std::min(length, blockSize_), carried_);
  return finish(text, length, ended_, error);
}
