#include "console/byte_buffer.h"

#include <cstdlib>
#include <cstring>

ByteBuffer::~ByteBuffer() {
  std::free(data_);
}

bool ByteBuffer::allocate(size_t capacity) {
  std::free(data_);
  // malloc, not new (std::nothrow): with memory that short, libstdc++'s nothrow
  // new can end the process when it cannot allocate the exception it throws
  // and catches inside.
  data_ = static_cast<char*>(std::malloc(capacity > 0 ? capacity : 1));
  capacity_ = data_ != nullptr ? capacity : 0;
  clear();
  return data_ != nullptr;
}

void ByteBuffer::append(const char* bytes, size_t length) {
  if (length > room()) {
    length = room();
    overflowed_ = true;
  }
  if (length > 0) {
    std::memcpy(data_ + size_, bytes, length);
    size_ += length;
  }
}

ByteBuffer& ByteBuffer::operator+=(const char* text) {
  append(text, std::strlen(text));
  return *this;
}

ByteBuffer& ByteBuffer::operator+=(char byte) {
  append(&byte, 1);
  return *this;
}

void ByteBuffer::consume(size_t count) {
  if (count >= size_) {
    size_ = 0;
    return;
  }
  std::memmove(data_, data_ + count, size_ - count);
  size_ -= count;
}
