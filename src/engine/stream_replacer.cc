#include "engine/stream_replacer.h"

#include <algorithm>
#include <cstring>

#include "engine/block_source.h"

namespace {

// Bytes before the text, so that it starts on a cache line as blocks do.
constexpr size_t kTextOffset = 64;

}  // namespace

PushedStream::PushedStream(const ReplaceTables& tables, size_t blockSize)
    : tables_(tables),
      blockSize_(std::max<size_t>(blockSize, 1)),
      capacity_(blockSize_ + BlockSource::carrySize(tables.lookAhead())) {}

bool PushedStream::allocate() {
  input_ = AlignedBuffer::allocate(
      kTextOffset + capacity_ + BlockSource::kSlack, kPageSize);
  output_ = OutputSink::allocateBuffer(std::max(blockSize_, kPageSize));
  staging_ = AlignedBuffer::allocate(PageWriter::kPage, kPageSize);
  if (!input_ || !output_ || !staging_ || !walker_.allocate(tables_)) {
    return false;
  }
  text_ = input_.get() + kTextOffset;
  std::memset(text_ + capacity_, 0, BlockSource::kSlack);
  return true;
}

void PushedStream::start(const OutputTarget& destination,
                         const ReplaceListener& listener) {
  destination_.open(destination, staging_.get());
  sink_.attach(output_.get(), std::max(blockSize_, kPageSize), &destination_);
  walker_.setOutput(&sink_);
  walker_.setListener(listener);
  walker_.setReplacements(0);
  length_ = 0;
  cursor_ = 0;
}

void PushedStream::write(const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, capacity_ - length_);
    std::memcpy(text_ + length_, bytes, n);
    length_ += n;
    bytes += n;
    size -= n;
    if (length_ == capacity_) {
      // A whole block and its look-ahead: every position of the block is
      // decided.
      walkTo(blockSize_);
    }
  }
  // Every position the bytes decide is walked, a block at a time; the bytes
  // before the cursor went into a match already.
  size_t decided =
      tables_.frontier().decidedEnd(text_, std::min(cursor_, length_), length_);
  while (decided > 0) {
    const size_t step = std::min(blockSize_, decided);
    walkTo(step);
    decided -= step;
  }
  sink_.flush();
  destination_.sendStaged();
}

ReplaceResult PushedStream::finish() {
  walkTo(length_);
  sink_.flush();
  destination_.finish();
  ReplaceResult result;
  result.replacements = walker_.replacements();
  result.writeFailed = destination_.failed();
  result.writeError = destination_.error();
  return result;
}

void PushedStream::walkTo(size_t decideEnd) {
  if (cursor_ < decideEnd) {
    cursor_ = walker_.walk(text_, cursor_, decideEnd, length_);
  }
  // The positions before decideEnd are done: the rest moves to the front.
  const size_t dropped = std::min(decideEnd, length_);
  std::memmove(text_, text_ + dropped, length_ - dropped);
  length_ -= dropped;
  cursor_ -= std::min(cursor_, dropped);
}
