#include "engine/reference/replace_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/reference_run.h"

namespace {

struct LoopRun {
  std::string destination;
  int64_t replacements = 0;
  std::vector<std::string>
      progress;  // "count search replace" of each replacement
};

// Runs the loop over `source` with the pairs added in file order.
LoopRun runLoop(const std::vector<FilePair>& pairs, const std::string& source) {
  ReferenceTable table(pairs);
  const ReferenceRun literal = runReference(table, source);
  EXPECT_FALSE(literal.writeFailed);
  LoopRun run;
  run.destination = literal.destination;
  run.replacements = literal.replacements;
  for (const ReferenceReplacement& replacement : literal.replaced) {
    EXPECT_GE(replacement.tableIndex, 0)
        << "the observer is given the table's own search string";
    run.progress.push_back(std::to_string(replacement.count) + " " +
                           replacement.search + " " + replacement.replace);
  }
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
    std::vector<FilePair> pairs;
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
