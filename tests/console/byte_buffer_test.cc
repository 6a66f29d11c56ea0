/*
 * Checks a byte buffer of fixed capacity as it is filled past its limit, drained from the front,
 * and used before any storage is allocated. Each case builds its own buffer, so none depends on
 * another.
 */
#include "console/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ByteBufferTest, HoldsItsCapacityAndDropsTheRest) {
  struct Row {
    const char* name;
    size_t capacity;
    std::string appended;
    std::string held;
    bool overflowed;
  };
  const Row rows[] = {
      {"room to spare", 8, "abc", "abc", false},
      {"exactly full", 3, "abc", "abc", false},
      {"one too many", 3, "abcd", "abc", true},
      {"no room at all", 0, "a", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.allocate(row.capacity));
    buffer.append(row.appended.data(), row.appended.size());
    EXPECT_EQ(std::string(buffer.view()), row.held);
    EXPECT_EQ(buffer.overflowed(), row.overflowed);
    // Room is counted from the bytes held, not those offered: four bytes into three leave 0.
    EXPECT_EQ(buffer.room(), row.capacity - row.held.size());
  }
}

TEST(ByteBufferTest, ConsumeKeepsTheRestInOrder) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.allocate(16));
  buffer += "hello";
  buffer += ' ';
  buffer += "world";
  buffer.consume(6);
  EXPECT_EQ(std::string(buffer.view()), "world");
  // Consuming "hello " leaves 5 bytes, and the 6 freed count as room again: 16 - 5 = 11.
  EXPECT_EQ(buffer.room(), 11u);
  // Asking for more than is held just empties the buffer.
  buffer.consume(99);
  EXPECT_TRUE(buffer.empty());
}

TEST(ByteBufferTest, AnUnallocatedBufferTakesNothing) {
  ByteBuffer buffer;
  buffer += "x";
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(buffer.overflowed());
}

}  // namespace
