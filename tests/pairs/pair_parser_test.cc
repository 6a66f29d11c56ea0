#include "pairs/pair_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/memory_file.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Parsed {
  ParseResult result;
  Pairs pairs;  // in table order
  PairCounts counts;
};

// Parses `bytes` as a pair file held in memory.
Parsed parse(const std::string& bytes) {
  MemoryFile file(bytes);
  EXPECT_NE(file.get(), nullptr);
  unsigned char textBuffer[kMaxBracketText + 1] = {0};
  PairTable table;
  setUpPairTable(table);
  Parsed parsed;
  PairCollector pairs;
  parsed.result = readPairFile(file.get(), textBuffer, pairs, parsed.counts);
  pairs.buildTable(table);
  Link* search = table.searchList.getHead();
  Link* replace = table.replaceList.getHead();
  for (; search != nullptr && replace != nullptr;
       search = search->getNext(), replace = replace->getNext()) {
    parsed.pairs.emplace_back(static_cast<const char*>(search->getData()),
                              static_cast<const char*>(replace->getData()));
    EXPECT_EQ(search->getSize(),
              static_cast<int16_t>(parsed.pairs.back().first.size() + 1));
    EXPECT_EQ(replace->getSize(),
              static_cast<int16_t>(parsed.pairs.back().second.size() + 1));
  }
  EXPECT_EQ(search, nullptr) << "both lists hold the same number of links";
  EXPECT_EQ(replace, nullptr) << "both lists hold the same number of links";
  return parsed;
}

std::string bytesOf(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) {
    text.push_back(static_cast<char>(value));
  }
  return text;
}

struct ParserRow {
  const char* name;
  std::string file;
  Pairs pairs;
  int64_t pairsFound;
  int64_t unmatchedSearch;
  int64_t unmatchedReplace;
};

TEST(PairParserTest, PairFiles) {
  const ParserRow rows[] = {
      {"empty file", "", {}, 0, 0, 0},
      {"commentary around a pair",
       "Replace [cat] by {dog} please",
       {{"cat", "dog"}},
       1,
       0,
       0},
      {"abandoned search string", "[a][b]{z}", {{"b", "z"}}, 1, 1, 0},
      {"unmatched replacement before", "{x}[a]{b}", {{"a", "b"}}, 1, 0, 1},
      {"unmatched replacement after", "[a]{b}{z}", {{"a", "b"}}, 1, 0, 1},
      {"search bracket inside a stray replacement", "{x[y]z}", {}, 0, 1, 1},
      {"search string alone", "[a]", {}, 0, 1, 0},
      {"unfinished replacement", "[a]{b", {}, 0, 1, 0},
      {"unfinished search", "[a", {}, 0, 0, 0},
      {"other closing brackets inside",
       "[a}b]{y]z}",
       {{"a}b", "y]z"}},
       1,
       0,
       0},
      {"opening brackets inside", "[[x]{{y}", {{"[x", "{y"}}, 1, 0, 0},
      {"escaped closing bracket", "[a\\]b]{\\\\}", {{"a]b", "\\"}}, 1, 0, 0},
      {"backslash before n", "[\\n]{x}", {{"n", "x"}}, 1, 0, 0},
      {"backslash outside brackets", "\\[a]{b}", {{"a", "b"}}, 1, 0, 0},
      {"line breaks inside", "[a\r\nb]{c\nd}", {{"a\r\nb", "c\nd"}}, 1, 0, 0},
      {"NUL dropped",
       bytesOf({'[', 'a', 0, 'b', ']', '{', 0, '}'}),
       {{"ab", ""}},
       1,
       0,
       0},
      {"backslash used up by NUL",
       bytesOf({'[', 'a', '\\', 0, ']', '{', '}'}),
       {{"a", ""}},
       1,
       0,
       0},
      {"empty pair", "[]{}", {{"", ""}}, 1, 0, 0},
      {"empty replacement", "[a]{}", {{"a", ""}}, 1, 0, 0},
      {"case-equal pairs",
       "[ab]{1}[AB]{2}",
       {{"ab", "1"}, {"AB", "2"}},
       2,
       0,
       0},
      {"closing brackets only", "]]}}\\}]\\", {}, 0, 0, 0},
      {"high bytes are text",
       "[\xff\x1a]{\x80}",
       {{"\xff\x1a", "\x80"}},
       1,
       0,
       0},
      {"pairs in table order",
       "[a]{1}[abc]{2}[b]{3}",
       {{"b", "3"}, {"abc", "2"}, {"a", "1"}},
       3,
       0,
       0},
  };
  for (const ParserRow& row : rows) {
    SCOPED_TRACE(row.name);
    Parsed parsed = parse(row.file);
    EXPECT_EQ(parsed.result, ParseResult::kComplete);
    EXPECT_EQ(parsed.pairs, row.pairs);
    EXPECT_EQ(parsed.counts.pairsFound, row.pairsFound);
    EXPECT_EQ(parsed.counts.unmatchedSearch, row.unmatchedSearch);
    EXPECT_EQ(parsed.counts.unmatchedReplace, row.unmatchedReplace);
  }
}

TEST(PairParserTest, BracketLimit) {
  const std::string full(kMaxBracketText, 'x');
  std::string escaped;
  for (int i = 0; i < kMaxBracketText; ++i) {
    escaped += "\\]";
  }
  struct Row {
    const char* name;
    std::string file;
    ParseResult result;
  };
  const Row rows[] = {
      {"search of 1023", "[" + full + "]{y}", ParseResult::kComplete},
      {"replacement of 1023", "[y]{" + full + "}", ParseResult::kComplete},
      {"1023 escaped bytes", "[" + escaped + "]{y}", ParseResult::kComplete},
      {"search of 1024", "[" + full + "x]{y}", ParseResult::kStringTooLong},
      {"replacement of 1024", "[y]{" + full + "x}",
       ParseResult::kStringTooLong},
      {"unfinished bracket of 1024", "[" + full + "x",
       ParseResult::kStringTooLong},
      {"1024 escaped bytes", "[" + escaped + "\\]]{y}",
       ParseResult::kStringTooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse(row.file).result, row.result);
  }
  Parsed parsed = parse("[" + escaped + "]{y}");
  ASSERT_EQ(parsed.pairs.size(), 1u);
  EXPECT_EQ(parsed.pairs[0].first, std::string(kMaxBracketText, ']'));
}

TEST(PairParserTest, ReadErrorIsNotTheEndOfTheFile) {
  // Reading a directory fails, which is how a device error looks to the parser.
  FILE* file = std::fopen("/", "rb");
  ASSERT_NE(file, nullptr);
  unsigned char textBuffer[kMaxBracketText + 1] = {0};
  PairCollector pairs;
  PairCounts counts;
  EXPECT_EQ(readPairFile(file, textBuffer, pairs, counts),
            ParseResult::kReadError);
  std::fclose(file);
}

TEST(PairParserTest, SummaryText) {
  struct Row {
    const char* name;
    PairCounts counts;
    const char* expected;
  };
  const Row rows[] = {
      {"nothing", {0, 0, 0}, "\n\nSearch and Replace Pairs Found: 0\n\n"},
      {"two pairs", {2, 0, 0}, "\n\nSearch and Replace Pairs Found: 2\n\n"},
      {"unmatched search",
       {1, 1, 0},
       "\n\nSearch and Replace Pairs Found: 1\n\nUnmatched Search Strings: "
       "1\n\n"},
      {"unmatched replace",
       {1, 0, 1},
       "\n\nSearch and Replace Pairs Found: 1\n\nUnmatched Replace Strings: "
       "1\n\n"},
      {"both",
       {0, 3, 12},
       "\n\nSearch and Replace Pairs Found: 0\n\nUnmatched Search Strings: 3"
       "\nUnmatched Replace Strings: 12\n\n"},
      {"counts beyond 32 bits print in full",
       {5000000000, 0, 0},
       "\n\nSearch and Replace Pairs Found: 5000000000\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(pairSummaryText(row.counts).text, row.expected);
  }
}

}  // namespace
