#include "engine/literal_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/random_cases.h"
#include "support/reference_run.h"

namespace {

// The text in a buffer with room past its end for the filter's vectors, filled
// with bytes that would match, so that nothing past the end may count.
struct PaddedText {
  explicit PaddedText(const std::string& text, char padding)
      : bytes(text + std::string(LiteralScanner::kReadPast, padding)),
        size(text.size()) {}
  const uint8_t* data() const {
    return reinterpret_cast<const uint8_t*>(bytes.data());
  }
  std::string bytes;
  size_t size;
};

void addWord(std::string& words, size_t position, int32_t winner) {
  if (!words.empty()) {
    words += ' ';
  }
  words += std::to_string(position);
  words += ':';
  words += std::to_string(winner);
}

// The first match from `from` on: the candidates marked, then checked in
// order.
size_t nextMatch(const LiteralScanner& scanner, const PaddedText& text,
                 size_t from, int32_t* winner, uint64_t* checks,
                 uint64_t* compared) {
  const size_t count = text.size - from;
  std::vector<uint64_t> words((count + 63) / 64 + 1, ~uint64_t{0});
  scanner.mark(text.data(), from, count, words.data());
  EXPECT_EQ(words[(count + 63) / 64], ~uint64_t{0}) << "marked past the end";
  for (size_t p = from; p < text.size; ++p) {
    const size_t bit = p - from;
    if ((words[bit / 64] >> (bit % 64) & 1) == 0) {
      continue;
    }
    ++*checks;
    *winner = scanner.check(text.data(), p, text.size, compared);
    if (*winner >= 0) {
      return p;
    }
  }
  return text.size;
}

// Every match the scanner gives, from the start on, each searched from the
// place after the last one found: "position:winner" words.
std::string scanAll(const LiteralScanner& scanner, const PaddedText& text) {
  std::string found;
  uint64_t checks = 0;
  uint64_t compared = 0;
  size_t from = 0;
  while (from < text.size) {
    int32_t winner = -1;
    const size_t at =
        nextMatch(scanner, text, from, &winner, &checks, &compared);
    if (at >= text.size) {
      break;
    }
    addWord(found, at, winner);
    from = at + 1;
  }
  return found;
}

// The same as the literal path decides it: at each position, the table index
// of the search string the loop would replace there.
std::string literalAll(ReferenceTable& table, const std::string& text) {
  std::string found;
  for (size_t p = 0; p < text.size(); ++p) {
    const int32_t index = literalMatchAt(table, text, p);
    if (index >= 0) {
      addWord(found, p, index);
    }
  }
  return found;
}

// A scanner of the pairs' search strings in table order, as the engine gets
// them.
bool buildInTableOrder(LiteralScanner& scanner, const ReferenceTable& table) {
  const std::vector<FilePair> ordered = table.inTableOrder();
  std::vector<std::string_view> searches;
  for (const FilePair& pair : ordered) {
    searches.push_back(pair.search);
  }
  return scanner.build(searches.data(), static_cast<int32_t>(searches.size()));
}

TEST(LiteralScannerTest, FindsWhatTheLiteralLoopReplaces) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;  // file order
    std::string text;
  };
  const Row rows[] = {
      {"one word in both cases", {"the"}, "The theTHE tHe th t"},
      {"the longest wins", {"a", "ab", "abc"}, "abcab a abd"},
      {"the first of case-equal ones wins", {"ab", "AB", "Ab"}, "aB Ab ab"},
      {"one-byte strings", {";", ","}, ";a,,b;"},
      {"a two-byte fingerprint", {"xy", "xyz"}, "xyzxyxzy"},
      {"no folding beyond A to Z", {"[@]", "\xe9"}, "{`} [@] \xc9\xe9"},
      {"255 bytes beside NUL bytes",
       {"\xff\xfe"},
       std::string("a\0\xff\xfe\0\xff\xfe", 7)},
      {"a match that would run past the end", {"abcd"}, "xxabc"},
      {"strings sharing buckets",
       {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
        "iota", "kappa", "lambda", "mu"},
       "the alphabet of the zeta theta and kappa mu lambda: a beta test"},
      {"a long string",
       {std::string(200, 'q') + "!", "q"},
       std::string(250, 'q') + "!" + std::string(200, 'q') + "!"},
  };
  for (const Row& row : rows) {
    std::vector<FilePair> pairs;
    for (const std::string& s : row.searches) {
      pairs.push_back(FilePair{s, "r"});
    }
    ReferenceTable table(pairs);
    LiteralScanner scanner;
    ASSERT_TRUE(buildInTableOrder(scanner, table)) << row.name;
    const std::string want = literalAll(table, row.text);
    for (const VectorSet vectors : kVectorSets) {
      SCOPED_TRACE(std::string(row.name) + ", " + vectorSetName(vectors));
      scanner.setVectors(vectors);
      // Padding that matches the strings' first bytes.
      EXPECT_EQ(scanAll(scanner, PaddedText(row.text, row.searches[0][0])),
                want);
    }
  }
}

TEST(LiteralScannerTest, TakesOnlySmallTables) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;
    bool usable;
  };
  std::vector<std::string> many;
  for (int i = 0; i < LiteralScanner::kMaxStrings + 1; ++i) {
    many.push_back(std::string("w") + std::to_string(i));
  }
  std::vector<std::string> most(many.begin(), many.end() - 1);
  const Row rows[] = {
      {"no strings", {}, false},
      {"only empty strings", {"", ""}, false},
      {"empty strings beside one", {"", "x", ""}, true},
      {"as many strings as it takes", most, true},
      {"one more", many, false},
      {"the longest string it takes",
       {std::string(LiteralScanner::kMaxLength, 'x')},
       true},
      {"a byte longer",
       {std::string(LiteralScanner::kMaxLength + 1, 'x')},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string_view> views(row.searches.begin(),
                                        row.searches.end());
    LiteralScanner scanner;
    EXPECT_EQ(scanner.build(views.data(), static_cast<int32_t>(views.size())),
              row.usable);
    EXPECT_EQ(scanner.usable(), row.usable);
  }
}

TEST(LiteralScannerTest, EveryKernelMatchesTheLiteralLoopOnRandomTables) {
  const std::string_view kTextBytes("aAbBc\0\xffz", 8);
  RandomCases random(99);
  for (int round = 0; round < 400; ++round) {
    const PairShape shape = {.searchBytes = kTextBytes.substr(0, 5),
                             .searchShortest = 1,
                             .searchLongest = round % 3 == 0 ? 12u : 4u,
                             .replaceBytes = "r",
                             .replaceShortest = 1,
                             .replaceLongest = 1};
    const std::vector<FilePair> pairs =
        random.pairs(1 + random.pick(round % 4 == 0 ? 32 : 6), shape);
    const std::string text = random.string(kTextBytes, 0, 399);
    ReferenceTable table(pairs);
    LiteralScanner scanner;
    ASSERT_TRUE(buildInTableOrder(scanner, table));
    const std::string want = literalAll(table, text);
    const PaddedText padded(text, pairs[0].search[0]);
    for (const VectorSet vectors : kVectorSets) {
      SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", " +
                   vectorSetName(vectors));
      scanner.setVectors(vectors);
      ASSERT_EQ(scanAll(scanner, padded), want);
    }
  }
}

TEST(LiteralScannerTest, CountsWhatItCompares) {
  const std::vector<std::string_view> searches = {"abcdefghijk"};
  LiteralScanner scanner;
  ASSERT_TRUE(scanner.build(searches.data(), 1));
  // Two places pass the filter; the second is a match.
  const PaddedText text("abcx abcdefghijk", 'x');
  uint64_t checks = 0;
  uint64_t compared = 0;
  int32_t winner = -1;
  EXPECT_EQ(nextMatch(scanner, text, 0, &winner, &checks, &compared), 5u);
  EXPECT_EQ(winner, 0);
  EXPECT_EQ(checks, 2u);
  // A word of eight at the first, then the string's eleven bytes.
  EXPECT_EQ(compared, 8u + 11u);
}

}  // namespace
