/*
 * Steps a fixed-length look-ahead window along a stream and checks its bytes and the returned
 * count after each step. The buffer and the stream position carry over from step to step, so the
 * steps of a row depend on their order.
 */
#include "engine/reference/look_ahead_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/memory_file.h"

namespace {

std::string window(const unsigned char* buffer, int length) {
  return std::string(reinterpret_cast<const char*>(buffer),
                     static_cast<size_t>(length) + 1);
}

TEST(LookAheadWindowTest, StepsOverASource) {
  struct Step {
    int16_t count;
    int16_t result;
    std::string window;  // length + 1 bytes, the terminator included
  };
  struct Row {
    const char* name;
    std::string source;
    int16_t length;
    std::vector<Step> steps;  // the first step primes a window of zeros
  };
  using namespace std::string_literals;
  // In the p to v row, a step of 2 from "pqr" drops p and q, keeps r and reads s and t. Past the
  // end of the source zeros fill the window, and the result counts only bytes read: the step of 3
  // that finds just "uv" gives 2.
  const Row rows[] = {
      {"x, y, z with length 5", "xyz", 5, {{5, 3, "xyz\0\0\0"s}}},
      {"p to v with length 3",
       "pqrstuv",
       3,
       {{3, 3, "pqr\0"s},
        {2, 2, "rst\0"s},
        {3, 2, "uv\0\0"s},
        {1, 0, "v\0\0\0"s},
        {1, 0, "\0\0\0\0"s}}},
      {"empty source", "", 4, {{4, 0, "\0\0\0\0\0"s}, {1, 0, "\0\0\0\0\0"s}}},
      {"bytes 0 and 255 count like others",
       "\0\xff"s,
       3,
       {{3, 2, "\0\xff\0\0"s}, {1, 0, "\xff\0\0\0"s}}},
      {"count of 0 reads nothing",
       "ab",
       2,
       {{0, 0, "\0\0\0"s}, {2, 2, "ab\0"s}, {0, 0, "ab\0"s}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryFile file(row.source);
    ASSERT_NE(file.get(), nullptr);
    FILE* source = file.get();
    unsigned char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0x55);
    // The terminator's byte keeps 0x55, so even a first step with a count of 0 has to write the
    // zero there itself.
    std::fill(buffer, buffer + row.length, 0);
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = row.steps[i];
      EXPECT_EQ(shiftWindow(buffer, source, step.count, row.length),
                step.result);
      EXPECT_EQ(window(buffer, row.length), step.window);
      EXPECT_EQ(buffer[row.length + 1], 0x55)
          << "nothing is written past the terminator";
    }
  }
}

}  // namespace
