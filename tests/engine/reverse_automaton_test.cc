#include "engine/reverse_automaton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/random_cases.h"
#include "support/reference_run.h"

namespace {

// The winners of a scan as "position:pairIndex" words, for readable failures.
// The scan sees text[0, end) alone, in a buffer of exactly that size, so that
// a sanitizer reports any read past the end.
std::string scan(const ReverseAutomaton& matcher, std::string_view whole,
                 size_t begin, size_t end, size_t recordEnd) {
  const std::vector<char> exact(whole.begin(),
                                whole.begin() + static_cast<ptrdiff_t>(end));
  const std::string_view text(exact.data(), exact.size());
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
  ReferenceTable table(pairsOf(searches));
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
// every state, a full row for the root only, and full rows for a few states;
// then the prefix sieve over stretches of any length, the automaton beneath it
// in full rows, in a few full rows (where the sieve gives up), or in columns.
struct Layout {
  const char* name;
  size_t denseBudget;
  ReverseAutomaton::CompactUse compact;
  ReverseAutomaton::SieveUse sieve;
  VectorSet vectors = VectorSet::kAvx2;
};
constexpr ReverseAutomaton::SieveUse kNoSieve =
    ReverseAutomaton::SieveUse::kNever;
constexpr ReverseAutomaton::SieveUse kSieve =
    ReverseAutomaton::SieveUse::kAlways;
const Layout kLayouts[] = {
    {"columns", size_t{8} << 20, ReverseAutomaton::CompactUse::kAlways,
     kNoSieve},
    {"full rows", size_t{8} << 20, ReverseAutomaton::CompactUse::kNever,
     kNoSieve},
    {"root row only", 1, ReverseAutomaton::CompactUse::kNever, kNoSieve},
    {"a few full rows", 200, ReverseAutomaton::CompactUse::kNever, kNoSieve},
    {"sieve, full rows", size_t{8} << 20, ReverseAutomaton::CompactUse::kNever,
     kSieve},
    {"sieve, a few full rows", 200, ReverseAutomaton::CompactUse::kNever,
     kSieve},
    {"sieve, columns", size_t{8} << 20, ReverseAutomaton::CompactUse::kAlways,
     kSieve},
    {"sieve, scalar filter", size_t{8} << 20,
     ReverseAutomaton::CompactUse::kNever, kSieve, VectorSet::kScalar},
};

void buildMatcher(ReverseAutomaton& matcher,
                  const std::vector<std::string>& searches,
                  const Layout& layout) {
  std::vector<std::string_view> views(searches.begin(), searches.end());
  matcher.setDenseBudget(layout.denseBudget);
  matcher.setCompactUse(layout.compact);
  matcher.setSieveUse(layout.sieve);
  matcher.setSieveVectors(layout.vectors);
  EXPECT_TRUE(matcher.build(views.data(), static_cast<int32_t>(views.size())));
  // Forced, the sieve serves every table with a non-empty search string.
  bool any = false;
  for (const std::string& s : searches) {
    any = any || !s.empty();
  }
  EXPECT_EQ(matcher.sieves(), layout.sieve == kSieve && any);
}

// A scan of text[begin, end) that records the positions before recordEnd.
struct Stretch {
  size_t begin;
  size_t end;
  size_t recordEnd;
};

// The matcher of `searches` (the order it takes them in), built in every
// layout or only in those that sieve, must record over each stretch in turn
// what expectedScan gives: one matcher per layout scans them all. `what` names
// the case; the first mismatch ends the call.
void expectEveryLayoutMatchesLiteral(const std::vector<std::string>& searches,
                                     std::string_view text,
                                     const std::vector<Stretch>& stretches,
                                     const std::string& what,
                                     bool sievingOnly = false) {
  std::vector<std::string> expected;
  for (const Stretch& s : stretches) {
    expected.push_back(
        expectedScan(searches, text, s.begin, s.end, s.recordEnd));
  }
  for (const Layout& layout : kLayouts) {
    if (sievingOnly && layout.sieve != kSieve) {
      continue;
    }
    SCOPED_TRACE(what + ", " + layout.name);
    ReverseAutomaton matcher;
    buildMatcher(matcher, searches, layout);
    for (size_t i = 0; i < stretches.size(); ++i) {
      const Stretch& s = stretches[i];
      SCOPED_TRACE("begin " + std::to_string(s.begin) + ", end " +
                   std::to_string(s.end) + ", records to " +
                   std::to_string(s.recordEnd));
      ASSERT_EQ(scan(matcher, text, s.begin, s.end, s.recordEnd), expected[i]);
    }
  }
}

TEST(ReverseAutomatonTest, RecordsTheLongestSearchStringAtEachPosition) {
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
      ReverseAutomaton matcher;
      buildMatcher(matcher, row.searches, layout);
      EXPECT_EQ(scan(matcher, row.text, 0, row.text.size(), row.text.size()),
                row.records);
    }
  }
}

TEST(ReverseAutomatonTest, MaxSearchLenIgnoresEmptyStrings) {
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
    ReverseAutomaton matcher;
    buildMatcher(matcher, row.searches, kLayouts[0]);
    EXPECT_EQ(matcher.maxSearchLen(), row.maxSearchLen);
    EXPECT_EQ(scan(matcher, "abcdefg", 0, 7, 7),
              row.maxSearchLen == 0 ? "" : "0:2");
  }
}

// The search strings in the order the pair table keeps them.
std::vector<std::string> inTableOrder(
    const std::vector<std::string>& searches) {
  std::vector<std::string> ordered;
  for (const FilePair& pair :
       ReferenceTable(pairsOf(searches)).inTableOrder()) {
    ordered.push_back(pair.search);
  }
  return ordered;
}

// Random tables over a tiny alphabet and random stretches of random texts: a
// scan of text[begin, end) must record what the literal loop finds inside
// text[0, end), with or without full rows for the states.
TEST(ReverseAutomatonTest, MatchesTheLiteralLoopOnRandomTablesAndStretches) {
  const std::string_view kAlphabet = "aAbB[\\{\xff";
  const std::string_view kNul("\0", 1);
  RandomCases random(20240531);
  for (int round = 0; round < 600; ++round) {
    const std::vector<std::string> searches =
        random.strings(1 + random.pick(8), kAlphabet, 0, 6);
    std::vector<std::string> tableSearches = inTableOrder(searches);
    // One byte in nine a NUL, which no search string holds.
    const std::string text =
        random.sprinkled(random.pick(60), kNul, 9, kAlphabet);
    const size_t end = random.pick(text.size() + 1);
    const size_t begin = random.pick(end + 1);
    const size_t recordEnd = begin + random.pick(end - begin + 1);
    ASSERT_NO_FATAL_FAILURE(expectEveryLayoutMatchesLiteral(
        tableSearches, text, {{begin, end, recordEnd}},
        "round " + std::to_string(round)));
  }
}

// Stretches long enough for the interleaved runs, whose zones meet inside the
// stretch, each layout; the stretch and its look-ahead start anywhere.
TEST(ReverseAutomatonTest, LongStretchesMatchTheLiteralLoopInEveryLayout) {
  const std::string_view kAlphabet = "aAbc \xff";
  RandomCases random(77);
  for (int round = 0; round < 24; ++round) {
    const std::vector<std::string> searches = random.strings(
        1 + random.pick(20), kAlphabet, 1, round % 4 == 0 ? 60 : 8);
    // Every fourth stretch is a whole chunk, for the runs over fixed zones.
    const size_t chunk =
        ReverseAutomaton::kFixedChains * ReverseAutomaton::kFixedZone;
    const std::string text = random.string(
        kAlphabet, round % 4 == 1 ? chunk + 300 : 2000 + random.pick(4000));
    const size_t begin = random.pick(200);
    const size_t end = text.size() - random.pick(100);
    const size_t recordEnd =
        round % 4 == 1 ? begin + chunk : end - random.pick(80);
    ASSERT_NO_FATAL_FAILURE(expectEveryLayoutMatchesLiteral(
        searches, text, {{begin, end, recordEnd}},
        "round " + std::to_string(round)));
  }
}

// Tables of hundreds of short search strings over few letters: many strings
// share each state, case-equal ones among them, so the build orders large
// groups of them by more than a few comparisons.
TEST(ReverseAutomatonTest, LargeTablesMatchTheLiteralLoop) {
  const std::string_view kAlphabet = "aAbBc";
  RandomCases random(4242);
  for (int round = 0; round < 12; ++round) {
    const std::vector<std::string> searches =
        random.strings(100 + random.pick(400), kAlphabet, 0, 6);
    std::vector<std::string> tableSearches = inTableOrder(searches);
    // Odd rounds keep the strings as drawn: of case-equal ones the lowest
    // index wins in any order.
    if (round % 2 == 1) {
      tableSearches = searches;
    }
    const std::string text = random.string(kAlphabet, 3000);
    const size_t n = text.size();
    ASSERT_NO_FATAL_FAILURE(expectEveryLayoutMatchesLiteral(
        tableSearches, text, {{0, n, n}}, "round " + std::to_string(round)));
  }
}

TEST(ReverseAutomatonTest, LongSearchStringsSharingAPrefix) {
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
      // Eight-byte keys: every position a candidate, each walk long.
      {"a x 1000 + b beside aaaaaaaa, on a's",
       {a1000 + "b", "aaaaaaaa"},
       std::string(2500, 'a')},
      {"a x 1000 + b beside aaaaaaaa, ending in b",
       {"AAAAAAAA", a1000 + "b"},
       std::string(3000, 'a') + "B"},
  };
  for (const Row& row : rows) {
    const size_t n = row.text.size();
    expectEveryLayoutMatchesLiteral(row.searches, row.text, {{0, n, n}},
                                    row.name);
  }
}

}  // namespace

namespace {

// Random strings over `alphabet`, drawn as a few stems and endings so that
// many share their first bytes, and some case-equal to others.
std::vector<std::string> stemmedStrings(RandomCases& random, size_t count,
                                        size_t shortest, size_t longest,
                                        std::string_view alphabet) {
  std::vector<std::string> stems(1 + count / 8);
  for (std::string& stem : stems) {
    stem = random.string(alphabet, 1 + random.pick(longest));
  }
  std::vector<std::string> strings;
  while (strings.size() < count) {
    std::string s = random.oneOf(stems);
    s.resize(shortest + random.pick(longest - shortest + 1), 'a');
    for (size_t i = random.pick(s.size() + 1); i < s.size(); ++i) {
      s[i] = random.byte(alphabet);
    }
    if (random.pick(6) == 0 && !strings.empty()) {
      s = random.oneOf(strings);
      for (char& c : s) {
        c = static_cast<char>(c ^ (c >= 'a' && c <= 'z' ? 0x20 : 0));
      }
    }
    strings.push_back(s);
  }
  return strings;
}

// A text of the strings, some cut short, some case-flipped, between bytes of
// the alphabet.
std::string textOfStrings(RandomCases& random,
                          const std::vector<std::string>& strings, size_t size,
                          std::string_view alphabet) {
  std::string text;
  while (text.size() < size) {
    std::string piece = random.oneOf(strings);
    if (random.pick(3) == 0) {
      piece.resize(random.pick(piece.size() + 1));
    }
    if (random.pick(4) == 0) {
      for (char& c : piece) {
        c = static_cast<char>(
            c ^ (std::isalpha(static_cast<unsigned char>(c)) ? 0x20 : 0));
      }
    }
    text += piece;
    text += random.string(alphabet, 0, 3);
  }
  text.resize(size);
  return text;
}

// Tables whose strings are all several bytes long, so that the sieve's keys are
// long, drawn to share their first bytes; texts full of them, cut anywhere.
// Among the bytes, `@` and a backquote, `[` and `{`, which the filter takes
// together and the keys tell apart, and `z` and `Z`.
TEST(ReverseAutomatonTest, SieveMatchesTheLiteralLoopOnTablesWithLongKeys) {
  const std::string_view kAlphabet = "aAbBzZ@`[{\xff";
  RandomCases random(9090);
  for (int round = 0; round < 40; ++round) {
    const size_t shortest = 1 + static_cast<size_t>(round % 10);
    const size_t longest = shortest + random.pick(14);
    const size_t count = 20 + random.pick(200);
    const std::vector<std::string> searches =
        stemmedStrings(random, count, shortest, longest, kAlphabet);
    const std::vector<std::string> tableSearches = inTableOrder(searches);
    const std::string text = textOfStrings(random, tableSearches,
                                           100 + random.pick(3000), kAlphabet);
    const size_t end = text.size() - random.pick(30);
    const size_t begin = random.pick(end / 4);
    const size_t recordEnd =
        end - random.pick(std::min<size_t>(end - begin, 40));
    ASSERT_NO_FATAL_FAILURE(expectEveryLayoutMatchesLiteral(
        tableSearches, text, {{begin, end, recordEnd}},
        "round " + std::to_string(round)));
  }
}

// A search string that reaches past the end of the stretch does not match,
// however much of it lies before the end: every end is tried over texts whose
// bytes after it would complete a match, strings shorter and longer than a
// key and than a word of eight bytes.
TEST(ReverseAutomatonTest, NoMatchReachesPastTheEnd) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;  // table order
    std::string text;
  };
  const Row rows[] = {
      {"one string of a key and an edge",
       {"abcdefghijklmnop", "ABCDE"},
       "xxABCdefghijklmnopqabcdefghijklmnop"},
      {"strings shorter and longer than eight bytes",
       {"zzzzzzzzzzzzzzzzzzzzz", "zzzzzzzzzzz", "zzzzz"},
       std::string(40, 'Z')},
      {"branches after the key",
       {"keykeyAAAAAAAAAAb", "keykeyAAAAAAAAAAa", "keykeya"},
       "keykeyaaaaaaaaaab keykeyaaaaaaaaaaa"},
  };
  for (const Row& row : rows) {
    std::vector<Stretch> everyEnd;
    for (size_t end = 0; end <= row.text.size(); ++end) {
      everyEnd.push_back(Stretch{0, end, end});
    }
    ASSERT_NO_FATAL_FAILURE(expectEveryLayoutMatchesLiteral(
        row.searches, row.text, everyEnd, row.name));
  }
}

// A stretch that is one byte over and over takes its winner, or its state,
// from the last position far enough from the end; a byte that breaks the run,
// wherever it stands, and the positions near the end are scanned in full.
TEST(ReverseAutomatonTest, RunsOfOneByteMatchTheLiteralLoop) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;  // table order
  };
  const Row rows[] = {
      {"a long string of a run and a one-byte one",
       {std::string(1000, 'a') + "b", "a"}},
      {"strings of the run's byte of several lengths", {"aa", "aaaaa", "a"}},
      {"a string in the other case", {"AAA"}},
      {"no string of the run's byte", {"ab", "b"}},
  };
  const std::string run(6000, 'a');
  const struct {
    const char* name;
    std::string text;
  } texts[] = {
      {"a run", run},
      {"a break at the end", run + "b"},
      {"a break at the start", "b" + run},
      {"a break in the middle", run.substr(0, 3000) + "b" + run.substr(3000)},
      {"a break in the look-ahead",
       run.substr(0, 5500) + "b" + run.substr(0, 500)},
      {"a run in the other case after it", run + std::string(3000, 'A')},
  };
  for (const Layout& layout : kLayouts) {
    for (const Row& row : rows) {
      ReverseAutomaton matcher;
      buildMatcher(matcher, row.searches, layout);
      const size_t lookAhead = static_cast<size_t>(matcher.maxSearchLen()) - 1;
      for (const auto& text : texts) {
        const size_t n = text.text.size();
        // To the end of the source, and short of it by the look-ahead.
        for (const size_t recordEnd : {n, n - lookAhead}) {
          for (const size_t begin : {size_t{0}, size_t{7}}) {
            SCOPED_TRACE(std::string(row.name) + ", " + text.name + ", " +
                         layout.name + ", " + std::to_string(begin) + " to " +
                         std::to_string(recordEnd));
            ASSERT_EQ(
                scan(matcher, text.text, begin, n, recordEnd),
                expectedScan(row.searches, text.text, begin, n, recordEnd));
          }
        }
      }
    }
  }
}

// Every text length up to a few groups of 64 positions, each scanned to its
// end, for keys of one to eight bytes: the vector filter reads sixteen bytes
// at a time and must leave the last positions to the scalar one, whatever
// the length. Under a sanitizer, a read past the end is reported.
TEST(ReverseAutomatonTest, SieveReadsNothingPastTheEnd) {
  const std::vector<std::string> tables[] = {
      {"b", "ab"},
      {"Ab", "bab"},
      {"aba", "abab", "bbb"},
      {"abab", "babba", "aaaab"},
      {"abbab", "babab", "bbbbbbbbb"},
      {"ababab", "bbabba"},
      {"abababa", "aabbaab"},
      {"abababab", "bbabbaba", "babababababa"},
      {"abababababab", "bbbbbbbbbbbbbbbbbbb"},
  };
  RandomCases random(64);
  for (const std::vector<std::string>& searches : tables) {
    const std::vector<std::string> tableSearches = inTableOrder(searches);
    for (size_t n = 1; n <= 300; ++n) {
      const std::string text = random.string("abAB", n);
      ASSERT_NO_FATAL_FAILURE(expectEveryLayoutMatchesLiteral(
          tableSearches, text, {{0, n, n}},
          tableSearches.front() + ", length " + std::to_string(n),
          /*sievingOnly=*/true));
    }
  }
}

// The winners of the automaton alone, for tables too large for the literal
// loop to check at every position.
std::vector<int32_t> winnersOf(const ReverseAutomaton& matcher,
                               std::string_view text, size_t begin, size_t end,
                               size_t recordEnd) {
  std::vector<int32_t> winners(recordEnd - begin);
  const std::vector<uint8_t> exact(text.begin(),
                                   text.begin() + static_cast<ptrdiff_t>(end));
  matcher.scanBackward(exact.data(), begin, end, recordEnd, winners.data());
  return winners;
}

// Tables of thousands of strings, as the sieve serves by default: random
// tokens, tokens that share long beginnings, and tokens over every byte but
// NUL. The sieve's winners are the automaton's at every position, in stretches
// of a chunk with its look-ahead and in stretches that end at the text's end;
// a few positions are checked against the literal loop too.
TEST(ReverseAutomatonTest, SieveGivesTheAutomatonsWinnersOnLargeTables) {
  struct Row {
    const char* name;
    size_t count;
    size_t shortest;
    size_t longest;
    std::string alphabet;
    std::string stem;  // the first bytes of every token
  };
  const std::string everyByte = byteRange(1, 255);
  const Row rows[] = {
      {"random lowercase tokens", 10000, 5, 12, "abcdefghijklmnopqrstuvwxyz",
       ""},
      {"four-byte keys", 10000, 4, 9, "abcdefghijklmnopqrstuvwxyz0123456789",
       ""},
      {"a shared beginning", 6000, 9, 30, "abcAB", "http://"},
      // Nodes with dozens of children, looked up by halving.
      {"wide nodes", 6000, 9, 14, "abcdefghijklmnopqrstuvwxyz0123456789",
       "http://"},
      {"every byte but NUL", 6000, 6, 16, everyByte, ""},
  };
  RandomCases random(5150);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> searches =
        random.strings(row.count, row.alphabet, row.shortest - row.stem.size(),
                       row.longest - row.stem.size());
    for (std::string& s : searches) {
      s.insert(0, row.stem);
    }
    // In the order drawn: the literal loop's table order maps back to it.
    const std::string text =
        textOfStrings(random, searches, 200000, row.alphabet + " ,.Q");
    ReverseAutomaton automaton;
    ReverseAutomaton sieved;
    ReverseAutomaton scalar;
    buildMatcher(automaton, searches, kLayouts[3]);
    buildMatcher(sieved, searches, kLayouts[4]);
    buildMatcher(scalar, searches, kLayouts[7]);
    const size_t chunk =
        ReverseAutomaton::kFixedChains * ReverseAutomaton::kFixedZone;
    const size_t lookAhead = static_cast<size_t>(automaton.maxSearchLen()) - 1;
    for (size_t at = 0; at < text.size(); at += chunk) {
      const size_t recordEnd = std::min(text.size(), at + chunk);
      const size_t end = std::min(text.size(), recordEnd + lookAhead);
      const std::vector<int32_t> expected =
          winnersOf(automaton, text, at, end, recordEnd);
      ASSERT_EQ(winnersOf(sieved, text, at, end, recordEnd), expected)
          << "chunk at " << at;
      ASSERT_EQ(winnersOf(scalar, text, at, end, recordEnd), expected)
          << "chunk at " << at << ", scalar filter";
    }
    const size_t n = text.size();
    ASSERT_EQ(winnersOf(sieved, text, n - 5000, n, n),
              winnersOf(automaton, text, n - 5000, n, n));
    ReferenceTable table(pairsOf(searches));
    const std::vector<int32_t> winners = winnersOf(sieved, text, 0, n, n);
    for (int k = 0; k < 50; ++k) {
      const size_t p = random.pick(n);
      const int32_t best = literalMatchAt(table, text, p);
      EXPECT_EQ(winners[p], best < 0 ? -1 : table.tableOrder()[best])
          << "at " << p;
    }
  }
}

// A large table as the sieve serves it by default, over a text of three
// parts: tokens between words, where the sieve pays; the tokens' first five
// bytes alone, back to back, where it gives up (many candidates, short walks)
// and leaves the next stretches to the automaton alone; and tokens again,
// where it takes over once more. The winners are the automaton's at every
// position, in chunks with their look-ahead as the engine scans.
TEST(ReverseAutomatonTest, DefaultSieveGivesUpAndTakesOverAgain) {
  RandomCases random(777);
  const std::vector<std::string> searches =
      random.strings(20000, kLowercase, 5, 12);
  auto tokensOf = [&](size_t size) {
    std::string tokens;
    while (tokens.size() < size) {
      tokens += random.oneOf(searches) + " word ";
    }
    return tokens;
  };
  std::string keys;
  while (keys.size() < 1000000) {
    keys += random.oneOf(searches).substr(0, 5);
  }
  // The last part is longer than the automaton's rest after the keys.
  const std::string text = tokensOf(300000) + keys + tokensOf(1000000);
  std::vector<std::string_view> views(searches.begin(), searches.end());
  ReverseAutomaton sieved;
  ASSERT_TRUE(sieved.build(views.data(), static_cast<int32_t>(views.size())));
  ASSERT_TRUE(sieved.sieves());
  ReverseAutomaton automaton;
  buildMatcher(automaton, searches, kLayouts[1]);
  const size_t chunk =
      ReverseAutomaton::kFixedChains * ReverseAutomaton::kFixedZone;
  const size_t lookAhead = static_cast<size_t>(automaton.maxSearchLen()) - 1;
  for (size_t at = 0; at < text.size(); at += chunk) {
    const size_t recordEnd = std::min(text.size(), at + chunk);
    const size_t end = std::min(text.size(), recordEnd + lookAhead);
    ASSERT_EQ(winnersOf(sieved, text, at, end, recordEnd),
              winnersOf(automaton, text, at, end, recordEnd))
        << "chunk at " << at;
  }
}

// Which tables the sieve serves when nothing is forced: large tables in full
// rows whose strings are all four bytes long or more.
TEST(ReverseAutomatonTest, SievesLargeTablesOfLongStringsByDefault) {
  struct Row {
    const char* name;
    size_t count;
    size_t shortest;
    bool sieves;
  };
  const Row rows[] = {
      {"large, five bytes and more", 20000, 5, true},
      {"large, four bytes and more", 20000, 4, true},
      {"large, three bytes and more", 20000, 3, false},
      {"small, five bytes and more", 100, 5, false},
  };
  RandomCases random(31337);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> searches =
        random.strings(row.count, kLowercase, row.shortest, row.shortest + 7);
    std::vector<std::string_view> views(searches.begin(), searches.end());
    ReverseAutomaton matcher;
    ASSERT_TRUE(
        matcher.build(views.data(), static_cast<int32_t>(views.size())));
    EXPECT_EQ(matcher.sieves(), row.sieves);
  }
}

}  // namespace
