// The short copies of the walks: gaps between matches and replacements are
// mostly a few bytes long, and moves of a fixed size, with room past both ends,
// cost less than a call or a loop that ends at an unpredictable count.

#ifndef ENGINE_WALK_COPIES_H_
#define ENGINE_WALK_COPIES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/block_source.h"
#include "engine/output_sink.h"
#include "engine/replace_tables.h"

inline constexpr size_t kShortCopy = 32;
static_assert(kShortCopy <= OutputSink::kSlack &&
              kShortCopy <= ReplaceTables::kTextSlack);
// Copies count bytes in moves of kShortCopy bytes; both ends must have
// kShortCopy bytes of room past count. Gaps and replacements are mostly
// shorter than one move, and a loop of moves spills no registers, as a call
// would; only long stretches go to memcpy.
inline void copyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  constexpr size_t kLongCopy = 256;
  if (count > kLongCopy) [[unlikely]] {
    std::memcpy(to, from, count);
    return;
  }
  size_t k = 0;
  do {
    std::memcpy(to + k, from + k, kShortCopy);
    k += kShortCopy;
  } while (k < count);
}

// Copies a gap between the matches of a small table: tens of bytes, their
// lengths all over the place, which a loop of moves would mispredict at the
// end of nearly every gap. Four moves go whatever the count (both ends must
// have kWideCopy bytes of room), and only a longer gap takes a call.
inline constexpr size_t kWideCopy = 128;
static_assert(kWideCopy <= OutputSink::kSlack &&
              kWideCopy <= BlockSource::kSlack);
inline void copyGap(uint8_t* to, const uint8_t* from, size_t count) {
#pragma GCC unroll 4
  for (size_t k = 0; k < kWideCopy; k += kShortCopy) {
    std::memcpy(to + k, from + k, kShortCopy);
  }
  if (count > kWideCopy) [[unlikely]] {
    std::memcpy(to + kWideCopy, from + kWideCopy, count - kWideCopy);
  }
}

#endif  // ENGINE_WALK_COPIES_H_
