// A fixed amount of memory for the screen's bytes on their way to the
// terminal: allocated once, without throwing, and never grown, so that drawing
// never allocates. The renderer appends to it; the terminal device sends from
// it.

#ifndef CONSOLE_BYTE_BUFFER_H_
#define CONSOLE_BYTE_BUFFER_H_

#include <cstddef>
#include <string_view>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Makes room for `capacity` bytes and empties the buffer; false when the
  // memory cannot be had, and the buffer then takes no byte at all.
  bool allocate(size_t capacity);

  // Appends bytes; those that do not fit are dropped, and overflowed() turns
  // true.
  void append(const char* bytes, size_t length);
  ByteBuffer& operator+=(const char* text);  // NUL-terminated
  ByteBuffer& operator+=(char byte);

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // How many more bytes fit.
  size_t room() const { return capacity_ - size_; }
  bool overflowed() const { return overflowed_; }
  std::string_view view() const { return {data_, size_}; }

  void clear() {
    size_ = 0;
    overflowed_ = false;
  }
  // Drops the first `count` bytes (all of them when there are fewer) and moves
  // the rest to the front.
  void consume(size_t count);

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool overflowed_ = false;
};

#endif  // CONSOLE_BYTE_BUFFER_H_
