// Byte strings as read streams, for the tests and fuzz targets that hand the
// pair file parser, the look-ahead window or the byte-by-byte loop a FILE*.

#ifndef SUPPORT_MEMORY_FILE_H_
#define SUPPORT_MEMORY_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

// A read stream over its own copy of the bytes, closed when the object goes.
// An empty string reads from /dev/null, because fmemopen refuses an empty
// buffer.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The stream, at the start of the bytes until it is read; null when it could
  // not be opened.
  FILE* get() const { return file_; }

 private:
  std::string bytes_;
  FILE* file_;
};

#endif  // SUPPORT_MEMORY_FILE_H_
