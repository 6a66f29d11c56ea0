// The public API over the program's parts: texts, many texts on many threads,
// streams of any pieces and files, against the reference loop; the errors as
// exceptions with the program's texts.

#include "strrep/strrep.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/random_cases.h"
#include "support/reference_run.h"
#include "support/temp_folder.h"

namespace {

// Set, the calling thread's allocations that may fail (the nothrow ones) do.
thread_local bool failNothrowNew = false;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowNew) {
    return nullptr;
  }
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

constexpr std::string_view kPairs = "[cat]{dog} [category]{group} [A]{x}";

TEST(StrrepTest, ReplaceKeepsTheRule) {
  const strrep::Pairs pairs = strrep::Pairs::parse(kPairs);
  struct Row {
    const char* name;
    std::string_view text;
    std::string_view replaced;
    std::vector<int64_t> counts;  // by table index: category, cat, a
  };
  const Row rows[] = {
      {"the longest wins", "Category: cat.", "group: dog.", {1, 1, 0}},
      {"letters fold", "CAT a", "dog x", {0, 1, 1}},
      {"replaced text is not scanned again", "aaa", "xxx", {0, 0, 3}},
      {"every byte passes",
       std::string_view("\0\xff", 2),
       std::string_view("\0\xff", 2),
       {0, 0, 0}},
      {"empty", "", "", {0, 0, 0}},
  };
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs.pairs()[0].search, "category");
  EXPECT_EQ(pairs.pairs()[1].search, "cat");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    strrep::Result result;
    EXPECT_EQ(pairs.replace(row.text, &result), row.replaced);
    EXPECT_EQ(result.pairCounts, row.counts);
    int64_t total = 0;
    for (const int64_t count : row.counts) {
      total += count;
    }
    EXPECT_EQ(result.replacements, total);
  }
}

TEST(StrrepTest, ErrorsCarryTheProgramsTexts) {
  TempFolder folder;
  const std::string tooLong = "[" + std::string(1024, 'x') + "]{y}";
  try {
    strrep::Pairs::parse(tooLong);
    FAIL() << "no PairFileError";
  } catch (const strrep::PairFileError& error) {
    EXPECT_STREQ(error.what(), "pair file string longer than 1023 bytes");
  }
  const std::string missing = folder.path("missing.txt");
  try {
    strrep::Pairs::load(missing);
    FAIL() << "no FileError";
  } catch (const strrep::FileError& error) {
    EXPECT_EQ(error.what(),
              "unable to open " + missing + ": No such file or directory");
    EXPECT_EQ(error.path(), missing);
    EXPECT_EQ(error.code(), ENOENT);
  }
  const strrep::Pairs pairs = strrep::Pairs::parse(kPairs);
  const std::string source = folder.write("in.txt", "a cat");
  const std::string nowhere = folder.path("no/such/folder/out.txt");
  try {
    pairs.replaceFile(source, nowhere);
    FAIL() << "no FileError";
  } catch (const strrep::FileError& error) {
    EXPECT_EQ(error.what(),
              "unable to open " + nowhere + ": No such file or directory");
    EXPECT_EQ(error.path(), nowhere);
  }
}

TEST(StrrepTest, MemoryThatRunsOutIsAMemoryError) {
  TempFolder folder;
  const std::string source = folder.write("in.txt", "a cat");
  const std::string destination = folder.path("out.txt");
  struct Row {
    const char* name;
    void (*call)(const strrep::Pairs&, const std::string&, const std::string&);
  };
  const Row rows[] = {
      {"replace", [](const strrep::Pairs& pairs, const std::string&,
                     const std::string&) { pairs.replace("a cat"); }},
      {"replaceFile",
       [](const strrep::Pairs& pairs, const std::string& in,
          const std::string& out) { pairs.replaceFile(in, out); }},
      {"replaceFile in place",
       [](const strrep::Pairs& pairs, const std::string& in,
          const std::string&) { pairs.replaceFile(in, in); }},
      {"Stream",
       [](const strrep::Pairs& pairs, const std::string&, const std::string&) {
         strrep::Stream stream(pairs, [](std::string_view) {});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A table of its own, so that no run of this thread is kept from before.
    const strrep::Pairs pairs = strrep::Pairs::parse(kPairs);
    failNothrowNew = true;
    try {
      row.call(pairs, source, destination);
      failNothrowNew = false;
      ADD_FAILURE() << "no MemoryError";
    } catch (const strrep::MemoryError& error) {
      failNothrowNew = false;
      EXPECT_STREQ(error.what(),
                   "unable to allocate memory for Matcher in strrep");
    } catch (const std::exception& error) {
      failNothrowNew = false;
      ADD_FAILURE() << "another error: " << error.what();
    }
  }
  EXPECT_EQ(folder.read("in.txt"), "a cat");
  struct stat info;
  EXPECT_NE(stat(destination.c_str(), &info), 0) << "a destination was made";
}

TEST(StrrepTest, PairsAreTheTablesOfTheSummary) {
  const strrep::Pairs pairs =
      strrep::Pairs::parse("[a]{b} [A]{c} [x][\\]]{\\}} {lonely}");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs.unmatchedSearches(), 1);
  EXPECT_EQ(pairs.unmatchedReplaces(), 1);
  EXPECT_EQ(pairs.pairFile(), "[a]{b} [A]{c} [x][\\]]{\\}} {lonely}");
  EXPECT_EQ(pairs.replace("aA]"), "bb}");
}

// Random tables over a tiny alphabet: every way in gives the reference's
// destination and count.
TEST(StrrepTest, EveryWayInGivesTheReference) {
  const PairShape shape = {.searchBytes = "abA",
                           .searchShortest = 1,
                           .searchLongest = 6,
                           .replaceBytes = "xyz",
                           .replaceShortest = 0,
                           .replaceLongest = 3};
  RandomCases random(31);
  TempFolder folder;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<FilePair> filePairs =
        random.pairs(1 + random.pick(5), shape);
    const std::string text = random.string(
        "abAB;", round % 5 == 0 ? 1200000 : 1 + random.pick(3000));
    ReferenceTable table(filePairs);
    const ReferenceRun want = runReference(table, text);
    const strrep::Pairs pairs = strrep::Pairs::parse(pairFileOf(filePairs));

    strrep::Result result;
    EXPECT_TRUE(pairs.replace(text, &result) == want.destination);
    EXPECT_EQ(result.replacements, want.replacements);

    std::string streamed;
    strrep::Stream stream(
        pairs, [&](std::string_view bytes) { streamed.append(bytes); });
    for (size_t at = 0; at < text.size();) {
      const size_t piece = std::min(text.size() - at, 1 + random.pick(5000));
      stream.write(std::string_view(text).substr(at, piece));
      at += piece;
    }
    EXPECT_EQ(stream.finish().replacements, want.replacements);
    EXPECT_TRUE(streamed == want.destination);

    const std::string in = folder.write("in.txt", text);
    const std::string out = folder.path("out.txt");
    EXPECT_EQ(pairs.replaceFile(in, out, strrep::Options{4}).replacements,
              want.replacements);
    EXPECT_TRUE(folder.read("out.txt") == want.destination);
  }
}

TEST(StrrepTest, ManyTextsAndManyThreadsShareOneTable) {
  const strrep::Pairs pairs = strrep::Pairs::parse(kPairs);
  std::vector<std::string> texts;
  for (int i = 0; i < 2000; ++i) {
    texts.push_back("text " + std::to_string(i) + ": a cat in a category");
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  std::vector<strrep::Result> results;
  const std::vector<std::string> outs =
      pairs.replaceMany(views, &results, strrep::Options{8});
  ASSERT_EQ(outs.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(outs[i], "text " + std::to_string(i) + ": x dog in x group");
    ASSERT_EQ(results[i].pairCounts, (std::vector<int64_t>{1, 1, 2}));
  }
  // And from threads of the caller's own at once.
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        wrong[t] += pairs.replace(texts[i]) != outs[i];
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(StrrepTest, NothingToReplaceWritesNoFile) {
  TempFolder folder;
  const strrep::Pairs pairs = strrep::Pairs::parse(kPairs);
  const strrep::Pairs none = strrep::Pairs::parse("no pairs []{x}");
  const std::string empty = folder.write("empty.txt", "");
  const std::string text = folder.write("text.txt", "a cat");
  EXPECT_EQ(pairs.replaceFile(empty, folder.path("a.out")).replacements, 0);
  EXPECT_EQ(none.replaceFile(text, folder.path("b.out")).replacements, 0);
  EXPECT_EQ(none.replace("a cat"), "a cat");
  EXPECT_EQ(folder.read("a.out"), "<missing>");
  EXPECT_EQ(folder.read("b.out"), "<missing>");
}

}  // namespace

namespace {

TEST(StrrepTest, TheSameFileIsEditedInPlace) {
  TempFolder folder;
  const strrep::Pairs pairs = strrep::Pairs::parse(kPairs);
  const std::string file = folder.write("notes.txt", "a cat\n");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const strrep::Result result = pairs.replaceFile(file, file);
  EXPECT_EQ(result.replacements, 2);
  EXPECT_EQ(folder.read("notes.txt"), "x dog\n");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Nothing is left beside it.
  EXPECT_EQ(folder.listing(), "notes.txt");
}

}  // namespace
