// Bytes pushed in as they come, on the caller's thread and in bounded memory:
// the push form of the block engine, for callers that hand it pieces (the
// library's Stream) rather than a descriptor to read. Each write walks what its
// bytes decide (stream_frontier.h) and writes it out before it returns; the
// bytes that could still begin a longer match wait for the next write or the
// end.

#ifndef ENGINE_STREAM_REPLACER_H_
#define ENGINE_STREAM_REPLACER_H_

#include <cstddef>
#include <cstdint>

#include "engine/aligned_memory.h"
#include "engine/block_walker.h"
#include "engine/engine.h"
#include "engine/output_sink.h"
#include "engine/replace_tables.h"

class PushedStream {
 public:
  PushedStream(const ReplaceTables& tables, size_t blockSize);
  // Allocates the buffers; false when memory cannot be had.
  bool allocate();
  void start(const OutputTarget& destination, const ReplaceListener& listener);
  void write(const uint8_t* bytes, size_t size);
  ReplaceResult finish();

 private:
  // Walks the buffer's positions before `decideEnd` and drops them from it.
  void walkTo(size_t decideEnd);

  const ReplaceTables& tables_;
  size_t blockSize_;
  // The most bytes the buffer holds: a block and the look-ahead after it.
  size_t capacity_;
  AlignedBuffer input_;
  AlignedBuffer output_;
  AlignedBuffer staging_;
  BlockWalker walker_;
  OutputSink sink_;
  PageWriter destination_;
  uint8_t* text_ = nullptr;
  size_t length_ = 0;
  // Where the walk goes on, from text_: beyond the bytes dropped when the last
  // match reached past them.
  size_t cursor_ = 0;
};

#endif  // ENGINE_STREAM_REPLACER_H_
