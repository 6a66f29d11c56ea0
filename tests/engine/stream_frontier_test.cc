#include "engine/stream_frontier.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

size_t decidedEnd(const StreamFrontier& frontier, std::string_view text,
                  size_t from = 0) {
  return frontier.decidedEnd(reinterpret_cast<const uint8_t*>(text.data()),
                             from, text.size());
}

TEST(StreamFrontierTest, PositionsAreDecidedWhenNoLongerStringBeginsThere) {
  struct Row {
    const char* name;
    std::vector<std::string_view> searches;
    std::string_view text;
    size_t decided;
    size_t from = 0;  // a walk has passed the positions before it
  };
  const Row rows[] = {
      {"a line ends every string", {"cat", "category"}, "a cat\n", 6},
      {"a string that may go on", {"cat", "category"}, "a cat", 2},
      {"partway into the longer one", {"cat", "category"}, "a categ", 2},
      {"past the longer one", {"cat", "category"}, "a categoryx", 11},
      {"the first byte alone", {"cat", "category"}, "a c", 2},
      {"nothing read", {"cat"}, "", 0},
      {"letters fold", {"Cat"}, "xCA", 1},
      {"bytes above 0x7f do not fold", {"\xe9t"}, "a\xc9", 2},
      {"bytes above 0x7f", {"\xe9t"}, "a\xe9", 1},
      {"one-byte strings decide at once", {"a", ";"}, "xya;a", 5},
      {"a string longer than the text", {"abcdef"}, "ab", 0},
      {"the text's tail begins it", {"abcdef"}, "xab", 1},
      {"a whole string that a longer one extends",
       {"ab", "abcd", "b"},
       "zab",
       1},
      {"the longer one left behind", {"ab", "abcd", "b"}, "zabd", 4},
      {"only a one-byte string there", {"ab", "abcd", "b"}, "zb", 2},
      {"empty strings never match", {"", "ab"}, "xa", 1},
      {"only empty strings", {"", ""}, "abc", 3},
      {"a NUL in the text", {"a\xff"}, std::string_view("a\0a", 3), 2},
      {"a match's tail that begins a longer string",
       {"xab", "abcdefghij"},
       "xabcd",
       1},
      {"the same tail, passed by the match",
       {"xab", "abcdefghij"},
       "xabcd",
       5,
       3},
      {"from a position still open", {"xab", "abcdefghij"}, "xabcd", 1, 1},
      {"from the end", {"abcdef"}, "xab", 3, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StreamFrontier frontier;
    ASSERT_TRUE(frontier.build(row.searches.data(),
                               static_cast<int32_t>(row.searches.size())));
    EXPECT_EQ(decidedEnd(frontier, row.text, row.from), row.decided);
  }
}

// The first call sorts the strings; calls from many threads at once must all
// see them sorted. Half ask of a tail that no string begins with, which only
// the sorted strings can tell.
TEST(StreamFrontierTest, ThreadsAskingAtOnceAgree) {
  std::vector<std::string> strings;
  for (int i = 0; i < 5000; ++i) {
    // Built by appending: GCC 12 warns falsely of "w" + std::string.
    strings.push_back(std::string("w")
                          .append(std::to_string(i * 7919 % 5000))
                          .append("long"));
  }
  std::vector<std::string_view> searches(strings.begin(), strings.end());
  StreamFrontier frontier;
  ASSERT_TRUE(
      frontier.build(searches.data(), static_cast<int32_t>(searches.size())));
  std::vector<size_t> decided(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < decided.size(); ++t) {
    threads.emplace_back([&, t] {
      decided[t] = decidedEnd(frontier, t % 2 == 0 ? "x w1234lo" : "x w1234lx");
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (size_t t = 0; t < decided.size(); ++t) {
    EXPECT_EQ(decided[t], t % 2 == 0 ? 2u : 9u) << "thread " << t;
  }
}

}  // namespace
