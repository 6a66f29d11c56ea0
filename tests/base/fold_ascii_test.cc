// foldAscii8 folds each of a word's eight bytes as foldAscii folds it alone,
// whatever its neighbours hold.

#include "base/fold_ascii.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uint64_t byteAt(uint64_t word, int lane) {
  return (word >> (8 * lane)) & 0xFF;
}

uint64_t withByte(uint64_t word, int lane, uint64_t byte) {
  const int shift = 8 * lane;
  return (word & ~(uint64_t{0xFF} << shift)) | (byte << shift);
}

// Each lane of `word` folded by foldAscii, one byte at a time.
uint64_t foldEachByte(uint64_t word) {
  uint64_t folded = 0;
  for (int lane = 0; lane < 8; ++lane) {
    folded = withByte(folded, lane,
                      foldAscii(static_cast<uint8_t>(byteAt(word, lane))));
  }
  return folded;
}

TEST(FoldAsciiTest, EveryByteInEveryLaneFoldsAsAlone) {
  // The bytes around the lane under test: the edges of the capitals and the
  // same edges with the top bit set, where a carry or a borrow would show.
  struct Row {
    const char* name;
    uint64_t around;
  };
  const Row rows[] = {
      {"NUL", 0x0000000000000000},
      {"0xFF", 0xFFFFFFFFFFFFFFFF},
      {"@, just below A", 0x4040404040404040},
      {"A", 0x4141414141414141},
      {"Z", 0x5A5A5A5A5A5A5A5A},
      {"[, just past Z", 0x5B5B5B5B5B5B5B5B},
      {"0xC1, A with the top bit", 0xC1C1C1C1C1C1C1C1},
      {"0xDA, Z with the top bit", 0xDADADADADADADADA},
      {"0x7F", 0x7F7F7F7F7F7F7F7F},
      {"0x80", 0x8080808080808080},
      {"a mix", 0x415A40DA5B80C17F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int lane = 0; lane < 8; ++lane) {
      for (uint64_t byte = 0; byte < 256; ++byte) {
        const uint64_t word = withByte(row.around, lane, byte);
        const uint64_t folded = foldAscii8(word);
        ASSERT_EQ(folded, foldEachByte(word))
            << "lane " << lane << ", byte " << byte;
      }
    }
  }
}

TEST(FoldAsciiTest, EveryPairOfNeighbouringBytesFoldsAsAlone) {
  for (int lane = 0; lane < 7; ++lane) {
    for (uint64_t low = 0; low < 256; ++low) {
      for (uint64_t high = 0; high < 256; ++high) {
        const uint64_t word = withByte(withByte(0, lane, low), lane + 1, high);
        ASSERT_EQ(foldAscii8(word), foldEachByte(word))
            << "lane " << lane << ", bytes " << low << " " << high;
      }
    }
  }
}

}  // namespace
