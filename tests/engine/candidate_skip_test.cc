#include "engine/candidate_skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/random_cases.h"
#include "support/reference_run.h"

namespace {

CandidateSkip buildSkip(const std::vector<std::string>& searches) {
  std::vector<std::string_view> views(searches.begin(), searches.end());
  CandidateSkip skip;
  skip.build(views.data(), static_cast<int32_t>(views.size()));
  return skip;
}

const uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Whether a search string may start at text[p]: every place when the skip
// gives up, else whether findRun finds a run at p alone.
bool isCandidate(const CandidateSkip& skip, const std::string& text, size_t p,
                 size_t textEnd) {
  if (skip.mode() != CandidateSkip::Mode::kFiltered) {
    return skip.mode() == CandidateSkip::Mode::kEverywhere;
  }
  size_t first = 0;
  size_t last = 0;
  return skip.findRun(bytes(text), p, p + 1, textEnd, 0, &first, &last);
}

TEST(CandidateSkipTest, GivesUpWhenTooManyFirstBytes) {
  using Mode = CandidateSkip::Mode;
  struct Row {
    const char* name;
    std::vector<std::string> searches;
    Mode mode;
  };
  const Row rows[] = {
      {"no strings", {}, Mode::kNowhere},
      {"only empty strings", {"", ""}, Mode::kNowhere},
      {"one word", {"the"}, Mode::kFiltered},
      {"one byte", {";"}, Mode::kFiltered},
      {"four letters are eight bytes", {"a", "B", "c", "D"}, Mode::kFiltered},
      {"five letters are ten bytes",
       {"a", "b", "c", "d", "e"},
       Mode::kEverywhere},
      {"eight digits",
       {"1", "2", "3", "4", "5", "6", "7", "8"},
       Mode::kFiltered},
      {"nine digits",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
       Mode::kEverywhere},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(buildSkip(row.searches).mode(), row.mode);
  }
}

TEST(CandidateSkipTest, CandidatesFitTheFirstTwoBytes) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;
    std::string text;
    const char* candidates;
  };
  const Row rows[] = {
      {"both cases of both bytes", {"the"}, "tHe th t thx Th", "0 4 9 13"},
      {"last byte has no second byte", {"th"}, "xt", ""},
      {"a one-byte string needs no second byte",
       {"the", ";"},
       "t;tx;",
       "0 1 2 4"},
      {"second bytes beyond eight are not checked",
       {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"},
       "ax a",
       "0 3"},
      {"no letter folding for other bytes", {"[x"}, "{x [X", "3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CandidateSkip skip = buildSkip(row.searches);
    std::string found;
    for (size_t p = 0; p < row.text.size(); ++p) {
      if (isCandidate(skip, row.text, p, row.text.size())) {
        if (!found.empty()) {
          found += ' ';
        }
        found += std::to_string(p);
      }
    }
    EXPECT_EQ(found, row.candidates);
  }
}

// The run findRun must report: from the first candidate on, while each next
// candidate is within reach of the one before.
bool modelRun(const CandidateSkip& skip, const std::string& text, size_t from,
              size_t limit, size_t textEnd, size_t reach, size_t* first,
              size_t* last) {
  reach = std::max(reach, CandidateSkip::kMinReach);
  bool found = false;
  for (size_t p = from; p < limit; ++p) {
    if (!isCandidate(skip, text, p, textEnd)) {
      continue;
    }
    if (!found) {
      found = true;
      *first = p;
    } else if (p > *last + reach) {
      break;
    }
    *last = p;
  }
  return found;
}

TEST(CandidateSkipTest, EveryKernelFindsTheSameRuns) {
  const std::string_view kTextBytes("aAb;[{\0\xff", 8);
  RandomCases random(7);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::string> searches =
        random.strings(1 + random.pick(3), kTextBytes.substr(0, 6), 1, 3);
    CandidateSkip skip = buildSkip(searches);
    if (skip.mode() != CandidateSkip::Mode::kFiltered) {
      continue;
    }
    // Mostly text without candidates, so that runs end and vectors come up
    // empty.
    const std::string text = random.sprinkled(1 + random.pick(300), kTextBytes,
                                              round % 2 == 0 ? 40 : 3, "x");
    const size_t textEnd =
        text.size() - random.pick(std::min<size_t>(text.size(), 3));
    const size_t limit = textEnd - random.pick(std::min<size_t>(textEnd, 40));
    const size_t from = random.pick(limit + 1);
    const size_t reach = random.pick(80);
    size_t wantFirst = 0;
    size_t wantLast = 0;
    const bool want = modelRun(skip, text, from, limit, textEnd, reach,
                               &wantFirst, &wantLast);
    for (const VectorSet vectors : kVectorSets) {
      SCOPED_TRACE("round " + std::to_string(round) + ", kernel " +
                   vectorSetName(vectors));
      skip.setVectors(vectors);
      size_t first = 0;
      size_t last = 0;
      ASSERT_EQ(
          skip.findRun(bytes(text), from, limit, textEnd, reach, &first, &last),
          want);
      if (want) {
        EXPECT_EQ(first, wantFirst);
        EXPECT_EQ(last, wantLast);
      }
    }
  }
}

// Whatever the skip decides, it must never miss a place where a search string
// starts.
TEST(CandidateSkipTest, NeverMissesAMatch) {
  const std::string_view kAlphabet = "aAbBc;\xff";
  const PairShape shape = {.searchBytes = kAlphabet,
                           .searchShortest = 0,
                           .searchLongest = 3,
                           .replaceBytes = "",
                           .replaceShortest = 0,
                           .replaceLongest = 0};
  RandomCases random(11);
  for (int round = 0; round < 1000; ++round) {
    const std::vector<FilePair> pairs = random.pairs(1 + random.pick(5), shape);
    std::vector<std::string> searches;
    for (const FilePair& pair : pairs) {
      searches.push_back(pair.search);
    }
    const std::string text = random.string(kAlphabet, 0, 49);
    const CandidateSkip skip = buildSkip(searches);
    ReferenceTable table(pairs);
    for (size_t p = 0; p < text.size(); ++p) {
      if (literalMatchAt(table, text, p) >= 0) {
        SCOPED_TRACE("round " + std::to_string(round) + ", position " +
                     std::to_string(p));
        ASSERT_TRUE(isCandidate(skip, text, p, text.size()));
      }
    }
  }
}

}  // namespace
