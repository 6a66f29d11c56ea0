#include "pairs/pair_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/random_cases.h"

namespace {

char* copyOf(const char* text) {
  char* copy = new char[std::strlen(text) + 1];
  std::strcpy(copy, text);
  return copy;
}

std::vector<std::string> strings(LinkedList& list) {
  std::vector<std::string> result;
  for (Link* link = list.getHead(); link != nullptr; link = link->getNext()) {
    result.emplace_back(static_cast<const char*>(link->getData()));
  }
  return result;
}

// The table of the example: search strings a, abc, ab, b, ABC and an empty one,
// each replaced by its own name in capitals with the order it was added.
PairTable& exampleTable() {
  static PairTable table;
  static bool built = false;
  if (!built) {
    setUpPairTable(table);
    const char* pairs[][2] = {{"a", "1:a"}, {"abc", "2:abc"}, {"ab", "3:ab"},
                              {"b", "4:b"}, {"ABC", "5:ABC"}, {"", "6:empty"}};
    for (auto& pair : pairs) {
      addPair(table, copyOf(pair[0]), copyOf(pair[1]));
    }
    built = true;
  }
  return table;
}

TEST(PairTableTest, SearchListOrderAndParallelReplacements) {
  PairTable& table = exampleTable();
  EXPECT_EQ(strings(table.searchList),
            (std::vector<std::string>{"b", "abc", "ABC", "ab", "a", ""}));
  EXPECT_EQ(strings(table.replaceList),
            (std::vector<std::string>{"4:b", "2:abc", "5:ABC", "3:ab", "1:a",
                                      "6:empty"}));
}

TEST(PairTableTest, LookupFindsTheLongestAndTheFirstOfEqualOnes) {
  PairTable& table = exampleTable();
  struct Row {
    const char* text;
    const char* search;  // null when nothing matches
    const char* replace;
  };
  const Row rows[] = {
      {"ABCD", "abc", "2:abc"}, {"AX", "a", "1:a"},   {"q", nullptr, nullptr},
      {"bab", "b", "4:b"},      {"Ab", "ab", "3:ab"}, {"", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    int16_t length = table.searchList.findPrefix(row.text);
    if (row.search == nullptr) {
      EXPECT_EQ(length, 0);
      continue;
    }
    EXPECT_EQ(length, static_cast<int16_t>(std::strlen(row.search)));
    EXPECT_STREQ(static_cast<const char*>(table.searchList.currentData()),
                 row.search);
    EXPECT_STREQ(replacementAtCursor(table), row.replace);
  }
}

TEST(PairTableTest, CompareNoCase) {
  struct Row {
    const char* a;
    const char* b;
    bool expected;
  };
  const Row rows[] = {
      {"abc", "ab", true},   {"ab", "abc", false}, {"abc", "ABC", false},
      {"ABC", "abc", false}, {"b", "abc", true},   {"a", "", true},
      {"", "a", false},      {"", "", false},      {"Z", "[", true},
      {"[", "Z", false},     {"\xff", "a", true},  {"a", "\x80", false},
      {"_", "A", false},     {"a_", "A@", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " against " + row.b);
    EXPECT_EQ(compareNoCase(row.a, row.b), row.expected);
  }
}

TEST(PairTableTest, MaxSearchLen) {
  struct Row {
    const char* name;
    std::vector<const char*> searches;
    int16_t expected;
  };
  const std::string longest(1023, 'q');
  const Row rows[] = {
      {"no pairs", {}, 0},
      {"empty search strings only", {"", ""}, 0},
      {"lengths 3, 0 and 7", {"abc", "", "abcdefg"}, 7},
      {"one of 1023", {longest.c_str(), "q"}, 1023},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PairTable table;
    setUpPairTable(table);
    for (const char* search : row.searches) {
      addPair(table, copyOf(search), copyOf("r"));
    }
    EXPECT_EQ(computeMaxSearchLen(table), row.expected);
  }
}

}  // namespace

namespace {

// Random pair sets over a tiny alphabet, so that prefixes, case-equal
// duplicates and empty strings are common; the replacements are the pairs'
// file indexes.
std::vector<FilePair> randomPairs(unsigned seed, int count) {
  // Short strings of six bytes in some sets; in others longer strings of a,
  // A and b, which often share their first eight bytes, where the sort key
  // cannot decide.
  const bool longer = seed % 2 == 1;
  const PairShape shape = {.searchBytes = longer ? "aAb" : "aAbB[\xff",
                           .searchShortest = 0,
                           .searchLongest = longer ? 11u : 3u,
                           .replaceBytes = "",
                           .replaceShortest = 0,
                           .replaceLongest = 0};
  RandomCases random(seed);
  std::vector<FilePair> pairs = random.pairs(static_cast<size_t>(count), shape);
  for (size_t i = 0; i < pairs.size(); ++i) {
    pairs[i].replace = std::to_string(i);
  }
  return pairs;
}

TEST(PairCollectorTest, BuildsTheTableThatAddPairBuilds) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto pairs = randomPairs(seed, static_cast<int>(seed % 13) * 7);
    PairTable literal;
    setUpPairTable(literal);
    PairTable collected;
    setUpPairTable(collected);
    PairCollector collector;
    for (const auto& pair : pairs) {
      addPair(literal, copyOf(pair.search.c_str()),
              copyOf(pair.replace.c_str()));
      collector.add(copyOf(pair.search.c_str()), copyOf(pair.replace.c_str()));
    }
    collector.buildTable(collected);
    EXPECT_EQ(strings(collected.searchList), strings(literal.searchList));
    EXPECT_EQ(strings(collected.replaceList), strings(literal.replaceList));
    // The built table stays in sorted mode under compareNoCase: one more pair
    // lands where it lands in the literal table.
    addPair(literal, copyOf("ab"), copyOf("late"));
    addPair(collected, copyOf("ab"), copyOf("late"));
    EXPECT_EQ(strings(collected.searchList), strings(literal.searchList));
    EXPECT_EQ(strings(collected.replaceList), strings(literal.replaceList));
  }
}

}  // namespace
