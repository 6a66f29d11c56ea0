#include "engine/fast_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/literal_run.h"

namespace {

// The winners of a scan as "position:pairIndex" words, for readable failures.
std::string scan(const FastMatcher& matcher, std::string_view text,
                 size_t begin, size_t end, size_t recordEnd) {
  // A guard on each side catches writes outside [begin, recordEnd).
  std::vector<int32_t> winners(recordEnd - begin + 2, -7);
  matcher.scanBackward(reinterpret_cast<const uint8_t*>(text.data()), begin,
                       end, recordEnd, winners.data() + 1);
  EXPECT_EQ(winners.front(), -7);
  EXPECT_EQ(winners.back(), -7);
  if (matcher.recordsStates()) {
    // The states tell the same winners, and only the states from
    // firstWinningState() on have one.
    std::vector<uint16_t> states(recordEnd - begin + 2, 0xBEEF);
    matcher.scanStatesBackward(reinterpret_cast<const uint8_t*>(text.data()),
                               begin, end, recordEnd, states.data() + 1);
    EXPECT_EQ(states.front(), 0xBEEF);
    EXPECT_EQ(states.back(), 0xBEEF);
    for (size_t i = 0; i + 2 < states.size(); ++i) {
      const uint16_t state = states[i + 1];
      const int32_t winner = matcher.stateWinners()[state];
      EXPECT_EQ(winner, winners[i + 1]) << "at " << begin + i;
      EXPECT_EQ(winner >= 0, state >= matcher.firstWinningState());
    }
  }
  std::string found;
  for (size_t p = begin; p < recordEnd; ++p) {
    const int32_t winner = winners[p - begin + 1];
    EXPECT_GE(winner, -1);
    if (winner >= 0) {
      if (!found.empty()) {
        found += ' ';
      }
      found += std::to_string(p) + ":" + std::to_string(winner);
    }
  }
  return found;
}

// The search strings as the pairs of a pair file, in the order given.
std::vector<FilePair> pairsOf(const std::vector<std::string>& searches) {
  std::vector<FilePair> pairs;
  for (const std::string& s : searches) {
    pairs.push_back(FilePair{s, ""});
  }
  return pairs;
}

// What a scan of text[begin, end) must record: at each position before
// recordEnd, the winner of the literal loop with text[0, end) as its source,
// the strings given as a pair file. The matcher takes its strings in table
// order, so its index is the pair's index in the order given: the longest
// search string inside text[p, end), of case-equal ones the first given.
std::string expectedScan(const std::vector<std::string>& searches,
                         std::string_view text, size_t begin, size_t end,
                         size_t recordEnd) {
  LiteralTable table(pairsOf(searches));
  std::string found;
  const std::string_view inside = text.substr(0, end);
  for (size_t p = begin; p < recordEnd; ++p) {
    const int32_t best = literalMatchAt(table, inside, p);
    if (best >= 0) {
      if (!found.empty()) {
        found += ' ';
      }
      found += std::to_string(p) + ":" +
               std::to_string(table.tableOrder()[static_cast<size_t>(best)]);
    }
  }
  return found;
}

// The automaton's layouts: a column of 16-bit entries per class, full rows for
// every state, a full row for the root only, and full rows for a few states.
struct Layout {
  const char* name;
  size_t denseBudget;
  FastMatcher::CompactUse compact;
};
const Layout kLayouts[] = {
    {"columns", size_t{8} << 20, FastMatcher::CompactUse::kAlways},
    {"full rows", size_t{8} << 20, FastMatcher::CompactUse::kNever},
    {"root row only", 1, FastMatcher::CompactUse::kNever},
    {"a few full rows", 200, FastMatcher::CompactUse::kNever},
};

void buildMatcher(FastMatcher& matcher,
                  const std::vector<std::string>& searches,
                  const Layout& layout) {
  std::vector<std::string_view> views(searches.begin(), searches.end());
  matcher.setDenseBudget(layout.denseBudget);
  matcher.setCompactUse(layout.compact);
  EXPECT_TRUE(matcher.build(views.data(), static_cast<int32_t>(views.size())));
}

TEST(FastMatcherTest, RecordsTheLongestSearchStringAtEachPosition) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;  // table order
    std::string text;
    const char* records;
  };
  const Row rows[] = {
      {"letters fold both ways", {"ab"}, "AB ab Ab aB", "0:0 3:0 6:0 9:0"},
      {"the last letter folds too",
       {"z", "AZ"},
       "Z z aZ Az",
       "0:0 2:0 4:1 5:0 7:1 8:0"},
      {"the first letter folds too", {"Ab"}, "aB AB", "0:0 3:0"},
      {"bytes next to the letters do not fold",
       {"@", "[", "\\", "]", "^", "_", "\xe9"},
       "`{|}~\x7f\xc9",
       ""},
      {"the same bytes match exactly",
       {"@", "[", "\\", "]", "^", "_", "\xe9"},
       "@[\\]^_\xe9",
       "0:0 1:1 2:2 3:3 4:4 5:5 6:6"},
      {"longest wins", {"abc", "ab", "a"}, "abcaba", "0:0 3:1 5:2"},
      {"first of case-equal ones wins", {"abc", "ABC", "AbC"}, "aBc", "0:0"},
      {"every position gets its record", {"aa"}, "aaaa", "0:0 1:0 2:0"},
      {"shorter string inside a longer", {"abcd", "bc"}, "abcd", "0:0 1:1"},
      {"shared ending, different start",
       {"xab", "ab"},
       "zab xab",
       "1:1 4:0 5:1"},
      {"empty search string never matches", {"x", ""}, "x", "0:0"},
      {"NUL and high bytes pass",
       {"\xff\xfe"},
       std::string("a\0\xff\xfe\0", 5),
       "2:0"},
      {"no match beyond the end", {"abc"}, "xab", ""},
  };
  for (const Layout& layout : kLayouts) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", " + layout.name);
      FastMatcher matcher;
      buildMatcher(matcher, row.searches, layout);
      EXPECT_EQ(scan(matcher, row.text, 0, row.text.size(), row.text.size()),
                row.records);
    }
  }
}

TEST(FastMatcherTest, MaxSearchLenIgnoresEmptyStrings) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;
    int maxSearchLen;
  };
  const Row rows[] = {
      {"no strings", {}, 0},
      {"only empty strings", {"", ""}, 0},
      {"lengths 3, 0 and 7", {"abc", "", "abcdefg"}, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FastMatcher matcher;
    buildMatcher(matcher, row.searches, kLayouts[0]);
    EXPECT_EQ(matcher.maxSearchLen(), row.maxSearchLen);
    EXPECT_EQ(scan(matcher, "abcdefg", 0, 7, 7),
              row.maxSearchLen == 0 ? "" : "0:2");
  }
}

// The search strings in the order the pair table keeps them.
std::vector<std::string> inTableOrder(
    const std::vector<std::string>& searches) {
  const LiteralTable table(pairsOf(searches));
  std::vector<std::string> ordered;
  for (const int32_t file : table.tableOrder()) {
    ordered.push_back(searches[file]);
  }
  return ordered;
}

// Random tables over a tiny alphabet and random stretches of random texts: a
// scan of text[begin, end) must record what the literal loop finds inside
// text[0, end), with or without full rows for the states.
TEST(FastMatcherTest, MatchesTheLiteralLoopOnRandomTablesAndStretches) {
  const char kAlphabet[] = {'a', 'A', 'b', 'B', '[', '\\', '{', '\xff'};
  std::mt19937 random(20240531);
  auto pick = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 600; ++round) {
    std::vector<std::string> searches(1 + pick(8));
    for (std::string& s : searches) {
      s.resize(pick(7));
      for (char& c : s) {
        c = kAlphabet[pick(sizeof kAlphabet)];
      }
    }
    std::vector<std::string> tableSearches = inTableOrder(searches);
    std::string text(pick(60), 'a');
    for (char& c : text) {
      c = pick(9) == 0 ? '\0' : kAlphabet[pick(sizeof kAlphabet)];
    }
    const size_t end = pick(text.size() + 1);
    const size_t begin = pick(end + 1);
    const size_t recordEnd = begin + pick(end - begin + 1);
    const std::string expected =
        expectedScan(tableSearches, text, begin, end, recordEnd);
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + layout.name);
      FastMatcher matcher;
      buildMatcher(matcher, tableSearches, layout);
      ASSERT_EQ(scan(matcher, text, begin, end, recordEnd), expected);
    }
  }
}

// Stretches long enough for the interleaved runs, whose zones meet inside the
// stretch, each layout; the stretch and its look-ahead start anywhere.
TEST(FastMatcherTest, LongStretchesMatchTheLiteralLoopInEveryLayout) {
  const char kAlphabet[] = {'a', 'A', 'b', 'c', ' ', '\xff'};
  std::mt19937 random(77);
  auto pick = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 24; ++round) {
    std::vector<std::string> searches(1 + pick(20));
    for (std::string& s : searches) {
      s.resize(1 + pick(round % 4 == 0 ? 60 : 8));
      for (char& c : s) {
        c = kAlphabet[pick(sizeof kAlphabet)];
      }
    }
    // Every fourth stretch is a whole chunk, for the runs over fixed zones.
    const size_t chunk = FastMatcher::kFixedChains * FastMatcher::kFixedZone;
    std::string text(round % 4 == 1 ? chunk + 300 : 2000 + pick(4000), 'a');
    for (char& c : text) {
      c = kAlphabet[pick(sizeof kAlphabet)];
    }
    const size_t begin = pick(200);
    const size_t end = text.size() - pick(100);
    const size_t recordEnd = round % 4 == 1 ? begin + chunk : end - pick(80);
    const std::string expected =
        expectedScan(searches, text, begin, end, recordEnd);
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + layout.name);
      FastMatcher matcher;
      buildMatcher(matcher, searches, layout);
      ASSERT_EQ(scan(matcher, text, begin, end, recordEnd), expected);
    }
  }
}

// Tables of hundreds of short search strings over few letters: many strings
// share each state, case-equal ones among them, so the build orders large
// groups of them by more than a few comparisons.
TEST(FastMatcherTest, LargeTablesMatchTheLiteralLoop) {
  const char kAlphabet[] = {'a', 'A', 'b', 'B', 'c'};
  std::mt19937 random(4242);
  auto pick = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> searches(100 + pick(400));
    for (std::string& s : searches) {
      s.resize(pick(7));
      for (char& c : s) {
        c = kAlphabet[pick(sizeof kAlphabet)];
      }
    }
    std::vector<std::string> tableSearches = inTableOrder(searches);
    // Odd rounds keep the strings as drawn: of case-equal ones the lowest
    // index wins in any order.
    if (round % 2 == 1) {
      tableSearches = searches;
    }
    std::string text(3000, 'a');
    for (char& c : text) {
      c = kAlphabet[pick(sizeof kAlphabet)];
    }
    const size_t n = text.size();
    const std::string expected = expectedScan(tableSearches, text, 0, n, n);
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + layout.name);
      FastMatcher matcher;
      buildMatcher(matcher, tableSearches, layout);
      ASSERT_EQ(scan(matcher, text, 0, n, n), expected);
    }
  }
}

TEST(FastMatcherTest, LongSearchStringsSharingAPrefix) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;  // table order
    std::string text;
  };
  const std::string a1000(1000, 'a');
  const std::string a1022(1022, 'a');
  const Row rows[] = {
      {"a x 1000 + b beside a, on a's",
       {a1000 + "b", "a"},
       std::string(2500, 'a')},
      {"a x 1000 + b beside a, ending in b",
       {a1000 + "b", "a"},
       std::string(2500, 'a') + "b"},
      {"1023 bytes and 1 byte",
       {a1022 + "B", "A"},
       std::string(1100, 'A') + "b" + a1022},
      {"1023 bytes, mixed case",
       {a1022 + "b"},
       std::string(511, 'A') + std::string(511, 'a') + "B"},
  };
  for (const Layout& layout : kLayouts) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", " + layout.name);
      FastMatcher matcher;
      buildMatcher(matcher, row.searches, layout);
      const size_t n = row.text.size();
      EXPECT_EQ(scan(matcher, row.text, 0, n, n),
                expectedScan(row.searches, row.text, 0, n, n));
    }
  }
}

}  // namespace
