// The source of a run, read in blocks. Block k decides the positions from
// k * blockSize to (k + 1) * blockSize and holds the look-ahead after them, the
// bytes the matcher needs to see past its last position. Bytes in memory, and
// for a run with worker threads a regular file, are read at each block's
// offset, so that any thread can read any block; any other source (a pipe, a
// terminal, a file of the kernel that tells no size), and a file of a run on
// one thread, is read in order, each block starting with the look-ahead of the
// one before. A stream (a pipe, a socket, a terminal) is handed out as its
// bytes come: a read that finds no more for now ends the block where what has
// been read stops deciding the matches.

#ifndef ENGINE_BLOCK_SOURCE_H_
#define ENGINE_BLOCK_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "engine/stream_frontier.h"

// What a block's read gave: its bytes from `text` on, and the errno of a read
// that failed, else 0 (the bytes before it still count; the source ends there).
struct BlockRead {
  const uint8_t* text = nullptr;
  size_t length = 0;
  int error = 0;
  // The positions this block decides, from text on: all its bytes when the
  // source ends within them, else blockSize.
  size_t decideEnd = 0;
  // True when no later block decides anything.
  bool last = false;
  // A stream had no more bytes for now: the block ends before its size.
  bool paused = false;
};

class BlockSource {
 public:
  // Bytes before a block's reads, where the look-ahead of the block before
  // goes, so that the reads land page-aligned; at least the longest
  // look-ahead.
  static constexpr size_t kPrefix = 4096;
  // The longest look-ahead a source carries, and so one less than the longest
  // search string the engine takes.
  static constexpr size_t kMaxLookAhead = kPrefix - 64;
  // Bytes after a block that vector loads and short copies may read.
  static constexpr size_t kSlack = 128;

  // Reads `fd` from its current offset in blocks deciding `blockSize`
  // positions each, with `lookAhead` bytes of look-ahead (at most
  // kMaxLookAhead); at each block's offset only when `anyOrder`, for several
  // threads, and the source is a regular file.
  // A stream's blocks end where `frontier` says its bytes stop deciding.
  void open(int fd, size_t blockSize, size_t lookAhead, bool anyOrder,
            const StreamFrontier* frontier);
  // The same over `size` bytes in memory, read at any offset.
  void openBytes(const uint8_t* bytes, size_t size, size_t blockSize,
                 size_t lookAhead);

  // The size of a buffer that a block is read into.
  static size_t bufferSize(size_t blockSize, size_t lookAhead) {
    return kPrefix + blockSize + carrySize(lookAhead) + kSlack;
  }
  // Read in order, a block carries on this much past its positions: the
  // look-ahead rounded up to 64 bytes, so that every block's text starts on a
  // 64-byte boundary. The kernel copies to and from such buffers at up to
  // twice the speed.
  static size_t carrySize(size_t lookAhead) {
    return (lookAhead + 63) / 64 * 64;
  }
  // True when blocks may be read in any order and at once.
  bool positional() const { return positional_; }
  // True for a source that cannot seek (a pipe, a socket, a terminal): its
  // blocks go out as its bytes come.
  bool stream() const { return stream_; }
  // For a source read at offsets, its size from where it starts when it was
  // opened; else 0.
  uint64_t knownSize() const { return knownSize_; }

  // Reads block `index` into `buffer`. Without positional(), blocks are read
  // one at a time and in order. `entry` is where the walk enters the block's
  // text, when the walk of the block before is done (else 0): the bytes before
  // it went into a match, and a stream's block decides from there.
  BlockRead read(int64_t index, uint8_t* buffer, size_t entry);

 private:
  // Reads up to `count` bytes at `at` (or in order); returns how many, and
  // sets `ended` and `failed`.
  size_t readFully(uint8_t* at, size_t count, int64_t offset, bool* ended,
                   int* error);
  // Reads what a stream has now, at least one byte or to its end: at most
  // `count` bytes at `at`, after the `carried` bytes before it. Reads on
  // while more comes within kGatherNanoseconds of the first, or while what
  // has been read decides nothing.
  // The bytes of `text` before `from` went into a match already.
  size_t readStream(uint8_t* text, size_t from, size_t carried, uint8_t* at,
                    size_t count, int* error);
  BlockRead finish(uint8_t* text, size_t from, size_t length, bool ended,
                   int error) const;
  static constexpr int64_t kGatherNanoseconds = 10 * 1000 * 1000;

  int fd_ = -1;
  const uint8_t* bytes_ = nullptr;
  // Where block 0 starts in the file.
  int64_t base_ = 0;
  size_t blockSize_ = 1;
  size_t lookAhead_ = 0;
  bool positional_ = false;
  bool stream_ = false;
  const StreamFrontier* frontier_ = nullptr;
  uint64_t knownSize_ = 0;
  // In order: the source has ended, and the bytes of the block read last that
  // lie past its positions.
  bool ended_ = false;
  uint8_t carry_[kPrefix];
  size_t carried_ = 0;
};

#endif  // ENGINE_BLOCK_SOURCE_H_
