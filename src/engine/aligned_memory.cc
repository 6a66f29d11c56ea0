#include "engine/aligned_memory.h"

#include <sys/mman.h>

#include <cstring>

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    block_ = other.block_;
    data_ = other.data_;
    size_ = other.size_;
    alignment_ = other.alignment_;
    other.block_ = nullptr;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

AlignedBuffer AlignedBuffer::allocate(size_t size, size_t alignment,
                                      size_t shift) {
  AlignedBuffer buffer;
  const size_t rounded = (shift + size + alignment - 1) / alignment * alignment;
  buffer.block_ = static_cast<uint8_t*>(
      ::operator new[](rounded == 0 ? alignment : rounded,
                       std::align_val_t{alignment}, std::nothrow));
  if (buffer.block_ != nullptr) {
    buffer.data_ = buffer.block_ + shift;
    buffer.size_ = size;
    buffer.alignment_ = alignment;
  }
  return buffer;
}

AlignedBuffer AlignedBuffer::allocateTable(size_t size) {
  const bool huge = size >= kHugePageSize;
  AlignedBuffer table = allocate(size, huge ? kHugePageSize : 64);
  if (table && huge) {
    // A hint only: without huge pages the table works the same.
    madvise(table.block_,
            (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize,
            MADV_HUGEPAGE);
  }
  if (table) {
    std::memset(table.data_, 0, size);
  }
  return table;
}

void AlignedBuffer::release() {
  if (block_ != nullptr) {
    ::operator delete[](block_, std::align_val_t{alignment_});
  }
  block_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}
