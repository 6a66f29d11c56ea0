// The block engine on several threads against the same engine on one: the
// destination, the replacements in order and the result must be the same
// whatever the number of threads, the block size and the way the source is
// read.

#include "engine/block_pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "support/block_run.h"
#include "support/random_cases.h"
#include "support/reference_run.h"
#include "support/test_files.h"

namespace {

// A file; a pipe that comes in short pieces; a stream whose writer pauses
// after each of a few pieces, longer than the engine waits for more bytes.
enum class Feed { kFile, kPipe, kStream };

// Runs `pairs` (in table order) over `source`, read as `feed` says, into a
// file.
BlockOutcome run(const std::vector<FilePair>& pairs, const std::string& source,
                 int32_t blockSize, int threads, Feed feed, bool tell = true) {
  EngineSettings settings;
  settings.blockSize = blockSize;
  settings.threads = threads;
  TempFile sourceFile(source);
  TempFile destFile;
  FedPipe pipe(
      feed == Feed::kFile ? std::string() : source,
      feed == Feed::kStream ? 1 + source.size() / 4 : 1 + source.size() / 7,
      std::chrono::milliseconds(feed == Feed::kStream ? 15 : 0));
  ScopedFd in(feed == Feed::kFile ? sourceFile.openForReading()
                                  : dup(pipe.readFd()));
  ScopedFd out(destFile.openForWriting());
  BlockOutcome outcome = runEngine(pairs, settings, in.get(), out.get(), tell);
  EXPECT_EQ(outcome.built, BuildStatus::kBuilt);
  outcome.output = destFile.contents();
  return outcome;
}

void expectSame(const BlockOutcome& want, const BlockOutcome& got) {
  EXPECT_EQ(got.primed, want.primed);
  EXPECT_TRUE(got.output == want.output)
      << outputDifference(want.output, got.output);
  EXPECT_EQ(got.replaced, want.replaced);
  EXPECT_EQ(got.result.replacements, want.result.replacements);
  EXPECT_EQ(got.result.readFailed, want.result.readFailed);
  EXPECT_EQ(got.result.writeFailed, want.result.writeFailed);
}

// Every case, on each thread count and both feeds, against one thread reading
// a file.
void expectSameOnEveryThreadCount(const std::vector<FilePair>& pairs,
                                  const std::string& source,
                                  int32_t blockSize) {
  const BlockOutcome want = run(pairs, source, blockSize, 1, Feed::kFile);
  for (const int threads : {2, 3, 5, 9, 17}) {
    for (const Feed feed : {Feed::kFile, Feed::kPipe}) {
      SCOPED_TRACE("threads " + std::to_string(threads) +
                   (feed == Feed::kPipe ? ", pipe" : ", file"));
      expectSame(want, run(pairs, source, blockSize, threads, feed));
    }
  }
}

// CSV-like text: a one-byte match every few bytes.
std::string semicolons() {
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    text += i % 7 == 0 ? "aa;" : "xyz;";
  }
  return text;
}

// More pairs than the literal scanner takes, so that the automaton walks.
std::vector<FilePair> automatonPairs() {
  std::vector<FilePair> pairs = {{"xyz;", "Q"}, {";", ",,"}, {"a", ""}};
  for (int i = 0; i < 40; ++i) {
    pairs.push_back(FilePair{std::string("w") + std::to_string(i), "z"});
  }
  return pairs;
}

// A table far too large for the automaton's compact layouts, of strings of
// five letters or more, which the matcher sieves by their first bytes; and a
// text of its strings among other words, in either case, with a stretch where
// the strings' beginnings come without their ends, where the sieve gives way
// to the automaton.
std::vector<FilePair> sievedPairs() {
  RandomCases random(7);
  std::vector<FilePair> pairs;
  for (int i = 0; i < 20000; ++i) {
    pairs.push_back(
        FilePair{random.string(kLowercase, 5, 9), std::to_string(i)});
  }
  return pairs;
}

std::string sievedText(const std::vector<FilePair>& pairs) {
  RandomCases random(8);
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    std::string token = random.oneOf(pairs).search;
    if (i % 3 == 0) {
      token[0] = static_cast<char>(token[0] - 0x20);
    }
    text += i % 4 == 0 ? token : "word";
    text += ' ';
  }
  for (int i = 0; i < 3000; ++i) {
    text += random.oneOf(pairs).search.substr(0, 4);
  }
  return text;
}

TEST(BlockPipelineTest, WalksThatMeetAcrossBlockStarts) {
  struct Row {
    const char* name;
    std::vector<FilePair> pairs;
    std::string source;
    int32_t blockSize;
  };
  const std::string as(5000, 'a');
  const Row rows[] = {
      {"a match across every start",
       {{"abc", "X"}},
       std::string(3000, 'x') + "abcabc",
       7},
      {"walks a byte apart meet at once",
       {{"ab", "1"}, {"b", "2"}},
       "abababab" + as,
       5},
      {"a run of one-byte matches", {{"a", "b"}}, as, 64},
      {"walks that never meet", {{"aa", "x"}}, as + "b" + as, 4096},
      {"the same with shorter blocks", {{"aa", "x"}}, as, 63},
      {"a match longer than a block",
       {{std::string(700, 'q'), "long"}, {"q", "short"}},
       std::string(3001, 'q'),
       100},
      {"the longest strings of the table",
       {{std::string(1023, 'z'), "Z"}},
       std::string(1023 * 3 + 5, 'z'),
       1000},
      {"replacements that outgrow a block's output",
       {{"a", "aaaaaaa"}},
       as + as,
       4096},
      {"a source ending inside the look-ahead",
       {{"abcdef", "!"}},
       std::string(4096 * 3 - 3, 'x') + "abc",
       4096},
      // Replacements twenty times as long as their search strings fill the
      // output of a walk ahead, which stops there; the walks meet past that
      // place, where the walk ahead has no output to give.
      {"a walk ahead that stops before the walks meet",
       {{"aa", std::string(40, 'X')}},
       std::string(4095, 'y') + std::string(3001, 'a') + std::string(9000, 'y'),
       4096},
      {"no match at all", {{"never", "x"}}, as, 4096},
      {"one byte for one byte everywhere",
       {{";", ","}, {"a", "b"}},
       semicolons(),
       4096},
      {"the same in short blocks", {{";", ","}, {"a", "b"}}, semicolons(), 7},
      {"a table for the automaton", automatonPairs(), semicolons(), 4096},
      {"a table for the prefix sieve", sievedPairs(), sievedText(sievedPairs()),
       4096},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expectSameOnEveryThreadCount(row.pairs, row.source, row.blockSize);
  }
}

TEST(BlockPipelineTest, RandomTablesAndSources) {
  const std::string_view kSourceBytes("aAb\0\xff", 5);
  const PairShape shape = {.searchBytes = kSourceBytes.substr(0, 3),
                           .searchShortest = 1,
                           .searchLongest = 5,
                           .replaceBytes = "r",
                           .replaceShortest = 0,
                           .replaceLongest = 3};
  const int32_t kBlockSizes[] = {1, 2, 3, 7, 64, 4096};
  RandomCases random(2024);
  for (int round = 0; round < 60; ++round) {
    const std::vector<FilePair> pairs = random.pairs(1 + random.pick(5), shape);
    const std::string source = random.string(kSourceBytes, 0, 19999);
    const int32_t blockSize = random.oneOf(kBlockSizes);
    std::string described;
    for (const FilePair& pair : pairs) {
      for (const char c : pair.search) {
        if (c == '\0') {
          described += "<0>";
        } else if (c == '\xff') {
          described += "<ff>";
        } else {
          described += c;
        }
      }
      described += '=';
      described += std::to_string(pair.replace.size());
      described += ' ';
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                 std::to_string(blockSize) + ", pairs " + described);
    expectSameOnEveryThreadCount(
        pairs, blockSize <= 3 ? source.substr(0, 300) : source, blockSize);
  }
}

// A stream that pauses cuts its blocks where its bytes stop deciding: long
// search strings that share their beginnings leave tails undecided at every
// pause, and the result must be that of the whole file.
TEST(BlockPipelineTest, AStreamThatPausesGivesTheSameResult) {
  const std::string_view kSourceBytes("abAB;", 5);
  const PairShape shape = {.searchBytes = "abA",
                           .searchShortest = 1,
                           .searchLongest = 9,
                           .replaceBytes = "xyz",
                           .replaceShortest = 0,
                           .replaceLongest = 4};
  RandomCases random(1812);
  for (int round = 0; round < 12; ++round) {
    const std::vector<FilePair> pairs = random.pairs(2 + random.pick(6), shape);
    const std::string source = random.string(kSourceBytes, 1, 6000);
    for (const int32_t blockSize : {7, 4096}) {
      const BlockOutcome want = run(pairs, source, blockSize, 1, Feed::kFile);
      for (const int threads : {1, 3}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                     std::to_string(blockSize) + ", threads " +
                     std::to_string(threads));
        expectSame(want, run(pairs, source, blockSize, threads, Feed::kStream));
      }
    }
  }
}

TEST(BlockPipelineTest, CountingWithoutTellingGivesTheSameCount) {
  // Small enough for the literal scanner, and a table of an automaton.
  for (const std::vector<FilePair>& pairs :
       {std::vector<FilePair>{{"ab", "x"}, {"b", "yy"}}, automatonPairs()}) {
    std::string source;
    for (int i = 0; i < 30000; ++i) {
      source += i % 3 ? "ab" : "b";
    }
    const BlockOutcome want = run(pairs, source, 4096, 1, Feed::kFile);
    for (const int threads : {1, 6}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const BlockOutcome got =
          run(pairs, source, 4096, threads, Feed::kFile, false);
      EXPECT_EQ(got.output, want.output);
      EXPECT_EQ(got.result.replacements, want.result.replacements);
      EXPECT_TRUE(got.replaced.empty());
    }
  }
}

TEST(BlockPipelineTest, DenseMatchesGiveTheRestOfABlockToTheAutomaton) {
  // A small table, matched at every byte for a while and then nowhere in the
  // block: the walk hands the block on after a thousand matches or two, and
  // what it replaced stays replaced, wherever in the run it hands on and
  // though no candidate follows.
  const std::vector<FilePair> pairs = {{"a", "yy"}, {"bcd", "z"}};
  for (size_t length = 1000; length <= 2100; length += 1) {
    const std::string source =
        std::string(length, 'a') + std::string(20000, 'x');
    std::string want;
    for (size_t i = 0; i < length; ++i) {
      want += "yy";
    }
    want += std::string(20000, 'x');
    const BlockOutcome got = run(pairs, source, 4096, 3, Feed::kFile);
    ASSERT_TRUE(got.output == want)
        << "a run of " << length << ": " << outputDifference(want, got.output);
    ASSERT_EQ(got.result.replacements, static_cast<int64_t>(length));
  }
}

TEST(BlockPipelineTest, AFailedReadEndsTheSourceOnEveryThreadCount) {
  const std::vector<FilePair> pairs = {{"ab", "x"}};
  std::string source;
  for (int i = 0; i < 3000; ++i) {
    source += "xxab";
  }
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    FailingSource failing(source);
    if (failing.fd() < 0) {
      GTEST_SKIP() << "the system does not allow the failing source";
    }
    EngineSettings settings;
    settings.blockSize = 4096;
    settings.threads = threads;
    TempFile destFile;
    ScopedFd out(destFile.openForWriting());
    const BlockOutcome outcome =
        runEngine(pairs, settings, failing.fd(), out.get(), false);
    ASSERT_TRUE(outcome.primed);
    const ReplaceResult& result = outcome.result;
    EXPECT_TRUE(result.readFailed);
    EXPECT_EQ(result.replacements, 3000);
    std::string want;
    for (int i = 0; i < 3000; ++i) {
      want += "xxx";
    }
    EXPECT_EQ(destFile.contents(), want);
  }
}

}  // namespace

namespace {

// A listener that wants every replacement for its first batches only, then
// the counts: what it was told, expanded, must be the replacements in order.
struct Skimmer {
  int batchesWanted;
  std::vector<int32_t> told;    // each batch's indexes, in order
  std::vector<size_t> counted;  // where in the sequence a count ended
  std::vector<int32_t> lasts;   // and the last index it named
  int64_t total = 0;

  static void onBatch(void* context, const int32_t* pairIndexes,
                      int32_t count) {
    Skimmer& self = *static_cast<Skimmer*>(context);
    self.told.insert(self.told.end(), pairIndexes, pairIndexes + count);
    self.total += count;
    --self.batchesWanted;
  }
  static void onCount(void* context, int64_t count, int32_t last) {
    Skimmer& self = *static_cast<Skimmer*>(context);
    self.total += count;
    // The counted ones stand in the sequence as -1, the last one named.
    self.told.insert(self.told.end(), static_cast<size_t>(count) - 1, -1);
    self.told.push_back(last);
    self.counted.push_back(self.told.size() - 1);
  }
  static bool everyOne(void* context) {
    return static_cast<Skimmer*>(context)->batchesWanted > 0;
  }
};

TEST(BlockPipelineTest, AListenerThatStopsWantingEveryOneGetsCounts) {
  const std::vector<FilePair> pairs = {{";", ","}, {"a", "b"}};
  const std::string source = semicolons() + semicolons() + semicolons();
  const BlockOutcome want = run(pairs, source, 4096, 1, Feed::kFile);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EngineSettings settings;
    settings.blockSize = 4096;
    settings.threads = threads;
    ReplaceEngine engine;
    ASSERT_EQ(buildEngine(engine, pairs, settings), BuildStatus::kBuilt);
    Replacer replacer(engine, settings);
    ASSERT_TRUE(replacer.allocate());
    TempFile sourceFile(source);
    TempFile destFile;
    ScopedFd in(sourceFile.openForReading());
    ScopedFd out(destFile.openForWriting());
    Skimmer skimmer{3, {}, {}, {}, 0};
    ReplaceListener listener;
    listener.onBatch = Skimmer::onBatch;
    listener.onCount = Skimmer::onCount;
    listener.everyOne = Skimmer::everyOne;
    listener.context = &skimmer;
    ASSERT_TRUE(replacer.prime(in.get()));
    OutputTarget target;
    target.fd = out.get();
    const ReplaceResult result = replacer.run(target, listener);
    EXPECT_EQ(destFile.contents(), want.output);
    EXPECT_EQ(result.replacements, want.result.replacements);
    EXPECT_EQ(skimmer.total, want.result.replacements);
    ASSERT_EQ(skimmer.told.size(), want.replaced.size());
    for (size_t i = 0; i < want.replaced.size(); ++i) {
      if (skimmer.told[i] >= 0) {
        ASSERT_EQ(skimmer.told[i], want.replaced[i]) << "at " << i;
      }
    }
    if (threads == 1) {
      // On one thread the translation counts once the batches are not
      // wanted.
      EXPECT_FALSE(skimmer.counted.empty());
    }
  }
}

}  // namespace
