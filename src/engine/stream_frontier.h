// How far the bytes of a stream decide their matches. A source that comes in
// as it is written (a pipe, a socket, a terminal) is walked as far as the
// bytes already read decide, so that they go out at once instead of waiting
// for a whole block. A position is decided when no search string longer than
// the bytes from it to the end of what has been read begins with those bytes
// (A-Z folded): whatever comes next, its longest match is known.

#ifndef ENGINE_STREAM_FRONTIER_H_
#define ENGINE_STREAM_FRONTIER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

class StreamFrontier {
 public:
  // Keeps a folded copy of the `count` search strings; false when memory
  // cannot be had.
  bool build(const std::string_view* searches, int32_t count);

  // The first position of text[from, length) that bytes after `length` could
  // still match otherwise; length when there is none. The positions before
  // `from` are taken as decided: a walk has passed them. Safe from many
  // threads at once: the first call sorts the strings.
  size_t decidedEnd(const uint8_t* text, size_t from, size_t length) const;

 private:
  // True when a search string longer than `count` begins with the count bytes
  // at `text`.
  bool longerBeginsWith(const uint8_t* text, size_t count) const;
  void sortStrings() const;

  std::unique_ptr<uint8_t[]> folded_;
  std::unique_ptr<uint32_t[]> offsets_;
  std::unique_ptr<uint16_t[]> lengths_;
  uint32_t count_ = 0;
  size_t maxSearchLen_ = 0;
  // The longest search string that begins with each folded byte.
  uint16_t longestFrom_[256] = {};
  // The strings in ascending folded order, by index; sorted once, on the
  // first call that needs them.
  mutable std::unique_ptr<uint32_t[]> order_;
  mutable std::once_flag sorted_;
};

#endif  // ENGINE_STREAM_FRONTIER_H_
