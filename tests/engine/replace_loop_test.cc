#include "engine/reference/replace_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct LoopRun {
  std::string destination;
  int64_t replacements = 0;
  std::vector<std::string>
      progress;  // "count search replace" of each replacement
};

void record(void* context, int64_t replacements, const char* search,
            const char* replace) {
  static_cast<LoopRun*>(context)->progress.push_back(
      std::to_string(replacements) + " " + search + " " + replace);
}

char* copyOf(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Runs the loop over `source` with the pairs added in file order.
LoopRun runLoop(const Pairs& pairs, std::string source) {
  PairTable table;
  setUpPairTable(table);
  for (const auto& pair : pairs) {
    addPair(table, copyOf(pair.first), copyOf(pair.second));
  }
  int16_t maxSearchLen = computeMaxSearchLen(table);
  FILE* in = fmemopen(source.data(), source.size(), "rb");
  FILE* out = std::tmpfile();
  unsigned char textBuffer[1024];
  LoopRun run;
  int16_t pastEnd = primeWindow(textBuffer, in, maxSearchLen);
  if (pastEnd < maxSearchLen) {
    ReplaceLoopResult result =
        runReplaceLoop(table, maxSearchLen, textBuffer, pastEnd, in, out,
                       ReplaceObserver{record, &run});
    EXPECT_FALSE(result.writeFailed);
    run.replacements = result.replacements;
  }
  std::rewind(out);
  int c;
  while ((c = std::getc(out)) != EOF) {
    run.destination.push_back(static_cast<char>(c));
  }
  std::fclose(in);
  std::fclose(out);
  return run;
}

TEST(ReplaceLoopTest, ProgressNamesTheStoredStrings) {
  LoopRun run =
      runLoop({{"cat", "dog"}, {"category", "group"}}, "Category: cat.");
  EXPECT_EQ(run.destination, "group: dog.");
  EXPECT_EQ(run.progress,
            (std::vector<std::string>{"1 category group", "2 cat dog"}));
  run = runLoop({{"abc", "1"}, {"ABC", "2"}}, "ABCabc");
  EXPECT_EQ(run.destination, "11");
  EXPECT_EQ(run.progress, (std::vector<std::string>{"1 abc 1", "2 abc 1"}));
}

TEST(ReplaceLoopTest, WindowLengthsAndStreamBoundaries) {
  const std::string longSearch(1023, 'k');
  struct Row {
    const char* name;
    Pairs pairs;
    std::string source;
    std::string destination;
    int64_t replacements;
  };
  std::string boundary =
      std::string(4094, '.') + "abc" + std::string(4093, '.') + "abc" + "ab";
  std::string boundaryOut =
      std::string(4094, '.') + "X" + std::string(4093, '.') + "X" + "ab";
  const Row rows[] = {
      {"window of 1", {{"a", "b"}}, "banana", "bbnbnb", 3},
      {"window of 1023",
       {{longSearch, "L"}, {"k", "s"}},
       "k" + longSearch + "kk",
       "Lsss",
       4},
      {"matches across the 4096 and 8192 offsets",
       {{"abc", "X"}},
       boundary,
       boundaryOut,
       2},
      {"source shorter than the window",
       {{"abcdefgh", "1"}, {"b", "2"}},
       "abc",
       "a2c",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopRun run = runLoop(row.pairs, row.source);
    EXPECT_EQ(run.destination, row.destination);
    EXPECT_EQ(run.replacements, row.replacements);
  }
}

}  // namespace
