#include "engine/output_sink.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Output buffers start this far past a page boundary. The processor tells
// whether a load may depend on an earlier store by the low twelve bits of
// their addresses first; when replacements keep the lengths of their search
// strings, the cursor in the input and the end of the output keep the same
// distance, and with both buffers page-aligned each load of the bytes at the
// cursor would wait on the store just made at the same place in its page.
// Half a page apart, they do not meet.
constexpr size_t kPage = kPageSize;
constexpr size_t kOutputShift = kPage / 2;
// A stretch at least this long goes to the destination from where it stands
// rather than through the buffer.
constexpr size_t kDirectWrite = 64 * 1024;

bool allZero(const uint8_t* bytes, size_t count) {
  uint64_t any = 0;
  for (size_t i = 0; i < count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    any |= word;
  }
  return any == 0;
}

}  // namespace

void PageWriter::open(const OutputTarget& target, uint8_t* staging) {
  target_ = target;
  failed_ = false;
  error_ = 0;
  sparse_ = target.sparse && target.write == nullptr;
  staging_ = staging;
  staged_ = 0;
  written_ = 0;
  hole_ = 0;
}

void PageWriter::write(const uint8_t* bytes, size_t count) {
  if (staged_ > 0 || written_ % kPage != 0) {
    const size_t n = std::min(stageRoom(), count);
    std::memcpy(staging_ + staged_, bytes, n);
    staged_ += n;
    bytes += n;
    count -= n;
    if ((written_ + staged_) % kPage != 0) {
      return;
    }
    writeOut(staging_, staged_);
    staged_ = 0;
  }
  const size_t whole = count / kPage * kPage;
  writeOut(bytes, whole);
  staged_ = count - whole;
  std::memcpy(staging_, bytes + whole, staged_);
}

void PageWriter::sendStaged() {
  writeOut(staging_, staged_);
  staged_ = 0;
}

void PageWriter::finish() {
  sendStaged();
  if (hole_ > 0) {
    // The file ends in a hole: its size comes from the end of the hole.
    skipHole();
    const off_t end = lseek(target_.fd, 0, SEEK_CUR);
    if (!failed_ && (end < 0 || ftruncate(target_.fd, end) != 0)) {
      failed_ = true;
      error_ = errno;
    }
  }
}

void PageWriter::writeOut(const uint8_t* bytes, size_t count) {
  written_ += count;
  if (!sparse_) {
    writeAll(bytes, count);
    return;
  }
  // Whole pages of zero bytes become a hole; the writes between them start
  // where the hole ends.
  while (count > 0) {
    size_t data = 0;
    while (data < count &&
           !(count - data >= kPage && allZero(bytes + data, kPage))) {
      data += std::min(kPage, count - data);
    }
    if (data > 0) {
      skipHole();
      writeAll(bytes, data);
      bytes += data;
      count -= data;
    }
    while (count >= kPage && allZero(bytes, kPage)) {
      hole_ += kPage;
      bytes += kPage;
      count -= kPage;
    }
  }
}

void PageWriter::skipHole() {
  if (hole_ > 0 && !failed_) {
    if (lseek(target_.fd, static_cast<off_t>(hole_), SEEK_CUR) < 0) {
      failed_ = true;
      error_ = errno;
    }
  }
  hole_ = 0;
}

void PageWriter::writeAll(const uint8_t* bytes, size_t count) {
  // After a failed write nothing more is written; the walks still run to the
  // end so that the count of replacements comes out the same.
  if (target_.write != nullptr) {
    if (count > 0 && !failed_ &&
        !target_.write(target_.context, bytes, count)) {
      failed_ = true;
    }
    return;
  }
  while (count > 0 && !failed_) {
    const ssize_t put = ::write(target_.fd, bytes, count);
    if (put > 0) {
      bytes += put;
      count -= static_cast<size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      failed_ = true;
      error_ = put == 0 ? EIO : errno;
    }
  }
}

AlignedBuffer OutputSink::allocateBuffer(size_t capacity) {
  return AlignedBuffer::allocate(capacity + kSlack, kPage, kOutputShift);
}

bool OutputSink::flush() {
  if (destination_ == nullptr) {
    return false;
  }
  destination_->write(data_, used_);
  used_ = 0;
  return true;
}

bool OutputSink::append(const uint8_t* bytes, size_t count) {
  if (destination_ == nullptr) {
    if (count > capacity_ - used_) {
      return false;
    }
    std::memcpy(data_ + used_, bytes, count);
    used_ += count;
    return true;
  }
  if (count >= kDirectWrite) {
    flush();
    destination_->write(bytes, count);
    return true;
  }
  while (count > 0) {
    const size_t n = std::min(capacity_ - used_, count);
    std::memcpy(data_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    count -= n;
    if (used_ == capacity_) {
      flush();
    }
  }
  return true;
}
