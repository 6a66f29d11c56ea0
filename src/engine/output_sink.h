// Where the walks' bytes go: an output buffer that a walk fills (OutputSink),
// and the writer that takes the buffers to the destination in whole pages
// (PageWriter), a descriptor or a function of the caller's.

#ifndef ENGINE_OUTPUT_SINK_H_
#define ENGINE_OUTPUT_SINK_H_

#include <cstddef>
#include <cstdint>

#include "engine/aligned_memory.h"
#include "engine/engine.h"

// The destination, written in whole pages: every write starts at a page
// boundary of the output and, but for the last, holds whole pages, the bytes
// short of a page waiting in a page of their own. The kernel copies into a
// file's pages at up to twice the speed then. After a failed write nothing
// more is written, so that the rest of the run only counts.
class PageWriter {
 public:
  static constexpr size_t kPage = kPageSize;

  // `staging` is a page of memory, aligned to a page, that the writer keeps
  // its partial page in; the target's `sparse` leaves whole pages of zero
  // bytes as holes.
  void open(const OutputTarget& target, uint8_t* staging);
  void write(const uint8_t* bytes, size_t count);
  // Writes the partial page now, for a reader waiting on a stream; the pages
  // after it stay whole from the next boundary on.
  void sendStaged();
  // Writes the partial page at the end (and, after a hole, sets the size).
  void finish();
  bool failed() const { return failed_; }
  // The errno of the failed write; 0 for a target function's own failure.
  int error() const { return error_; }

 private:
  // Room in the staging page up to the next page boundary of the output.
  size_t stageRoom() const { return kPage - (written_ + staged_) % kPage; }
  void writeAll(const uint8_t* bytes, size_t count);
  void writeOut(const uint8_t* bytes, size_t count);
  void skipHole();

  OutputTarget target_;
  bool failed_ = false;
  int error_ = 0;
  bool sparse_ = false;
  uint8_t* staging_ = nullptr;
  size_t staged_ = 0;
  uint64_t written_ = 0;
  // Zero bytes passed over but not yet seeked past.
  uint64_t hole_ = 0;
};

// Where a walk's bytes go. The walk fills the buffer; a full buffer is either
// written to the destination at once (a walk in source order), or kept (a
// block walked ahead of its turn, whose walk then stops there).
class OutputSink {
 public:
  // Bytes after the buffer that short copies may write into.
  static constexpr size_t kSlack = 128;

  // A buffer of `capacity` bytes and kSlack more, placed half a page off the
  // page alignment that input buffers have (see output_sink.cc); empty when
  // memory cannot be had.
  static AlignedBuffer allocateBuffer(size_t capacity);

  // Fills `buffer`; a full buffer goes to `destination`, or, when it is null,
  // is kept.
  void attach(uint8_t* buffer, size_t capacity, PageWriter* destination) {
    data_ = buffer;
    capacity_ = capacity;
    used_ = 0;
    destination_ = destination;
  }

  uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  size_t used() const { return used_; }
  void setUsed(size_t used) { used_ = used; }
  bool keeps() const { return destination_ == nullptr; }

  // Writes what the buffer holds to the destination and empties it; false,
  // with nothing done, when the sink keeps its bytes.
  bool flush();
  // Appends `count` bytes, writing full buffers as they fill (and a long
  // stretch straight from where it stands); false, with nothing appended,
  // when the sink keeps its bytes and they do not fit.
  bool append(const uint8_t* bytes, size_t count);

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  PageWriter* destination_ = nullptr;
};

#endif  // ENGINE_OUTPUT_SINK_H_
