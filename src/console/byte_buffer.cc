#include "console/byte_buffer.h"

#include <cstring>
#include <new>

bool ByteBuffer::allocate(size_t capacity) {
  delete[] data_;
  data_ = new (std::nothrow) char[capacity > 0 ? capacity : 1];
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
