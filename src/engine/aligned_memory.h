// The engine's memory: arrays that may fail to be had (null, never an
// exception), and aligned buffers that free themselves. Block buffers are
// page-aligned (the kernel copies to and from them faster; output buffers lie
// half a page past a boundary, see output_sink.cc), tables of kHugePageSize or
// more go in huge pages where the system gives them (they are looked up all
// over, and with small pages nearly every lookup would also miss the address
// translation cache).

#ifndef ENGINE_ALIGNED_MEMORY_H_
#define ENGINE_ALIGNED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

inline constexpr size_t kPageSize = 4096;
inline constexpr size_t kHugePageSize = size_t{2} << 20;

// `count` default-constructed elements (at least one), or null when memory
// cannot be had.
template <typename T>
std::unique_ptr<T[]> allocateArray(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

// Bytes at an alignment, freed when the buffer goes; null when memory could
// not be had. Moves, never copies.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  ~AlignedBuffer() { release(); }
  AlignedBuffer(AlignedBuffer&& other) noexcept { *this = std::move(other); }
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  // `size` bytes whose start lies `shift` bytes past an `alignment` boundary
  // (a power of two); the block is rounded up to whole alignments.
  static AlignedBuffer allocate(size_t size, size_t alignment,
                                size_t shift = 0);
  // A table of `size` bytes, all zero: 64-byte aligned, or in huge pages from
  // kHugePageSize on.
  static AlignedBuffer allocateTable(size_t size);

  uint8_t* get() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void release();

 private:
  uint8_t* block_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t alignment_ = 0;
};

#endif  // ENGINE_ALIGNED_MEMORY_H_
