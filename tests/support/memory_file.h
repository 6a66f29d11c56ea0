// Byte strings as read streams, for the tests and fuzz targets that hand the
// pair file parser, the look-ahead window or the byte-by-byte loop a FILE*;
// and memory files as the descriptors of the block engine's runs.

#ifndef SUPPORT_MEMORY_FILE_H_
#define SUPPORT_MEMORY_FILE_H_

#include <cstdio>
#include <optional>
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

// The source and the destination of block engine runs: two memory files
// (memfd), made once and refilled for each run, so that a run costs little
// beyond the engine's own work. Closed when the object goes.
class ScratchFiles {
 public:
  ScratchFiles();
  ~ScratchFiles();
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;

  // Both files could be made.
  bool ok() const { return source_ >= 0 && destination_ >= 0; }
  // The source holding exactly `bytes` and the destination rewound, both at
  // their start; false when that fails. The destination keeps the bytes of
  // earlier runs past what the next run writes: emptying it on every run
  // makes the exhaustive engine test some 40% slower.
  bool reset(std::string_view bytes);
  // What was written to the destination since reset: its bytes up to its
  // offset; nothing when they cannot be read.
  std::optional<std::string> written() const;
  int source() const { return source_; }
  int destination() const { return destination_; }

 private:
  int source_;
  int destination_;
};

// The process's scratch files, made on the first call.
ScratchFiles& scratchFiles();

#endif  // SUPPORT_MEMORY_FILE_H_
