#include "engine/engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/block_run.h"
#include "support/random_cases.h"
#include "support/reference_run.h"
#include "support/test_files.h"

namespace {

// How a run is set up beyond its pairs: block size, the kernels' instruction
// set and the budget for full automaton rows (a tiny one forces the states
// with children lists).
using Config = EngineSettings;

std::string describe(const Config& config) {
  return "block " + std::to_string(config.blockSize) + ", vectors " +
         vectorSetName(config.vectors) + ", budget " +
         std::to_string(config.denseBudget) + ", columns " +
         std::to_string(static_cast<int>(config.columns));
}

// The file index of each of the table's indexes.
std::vector<int32_t> fileIndexesOf(const ReferenceTable& table,
                                   const std::vector<int32_t>& tableIndexes) {
  std::vector<int32_t> fileIndexes;
  for (const int32_t index : tableIndexes) {
    fileIndexes.push_back(table.tableOrder()[index]);
  }
  return fileIndexes;
}

// Runs the replacer with `filePairs` (file order, put into table order here)
// from sourceFd into destFd; the replacements by their file indexes.
BlockOutcome runReplacer(const std::vector<FilePair>& filePairs, int sourceFd,
                         int destFd, const Config& config) {
  const ReferenceTable literalTable(filePairs);
  BlockOutcome outcome =
      runEngine(literalTable.inTableOrder(), config, sourceFd, destFd);
  if (outcome.built != BuildStatus::kBuilt) {
    ADD_FAILURE() << "build failed";
    return {};
  }
  outcome.replaced = fileIndexesOf(literalTable, outcome.replaced);
  return outcome;
}

// Runs over `source` from a temp file into a temp file.
BlockOutcome runOnFiles(const std::vector<FilePair>& filePairs,
                        const std::string& source, const Config& config) {
  TempFile sourceFile(source);
  TempFile destFile;
  ScopedFd in(sourceFile.openForReading());
  ScopedFd out(destFile.openForWriting());
  BlockOutcome outcome = runReplacer(filePairs, in.get(), out.get(), config);
  outcome.output = destFile.contents();
  return outcome;
}

// What the byte-by-byte loop gives with the same pairs over the same source.
ReferenceRun literalRun(const std::vector<FilePair>& filePairs,
                        const std::string& source) {
  ReferenceTable table(filePairs);
  return runReference(table, source);
}

void expectSameAsLiteral(const std::vector<FilePair>& filePairs,
                         const std::string& source,
                         const BlockOutcome& outcome) {
  if (source.empty()) {
    EXPECT_FALSE(outcome.primed);
    return;
  }
  const ReferenceRun want = literalRun(filePairs, source);
  ASSERT_TRUE(outcome.primed);
  // Small outputs in full; for large ones, where they part.
  if (want.destination.size() < 1000) {
    EXPECT_EQ(outcome.output, want.destination);
  } else {
    EXPECT_TRUE(outcome.output == want.destination)
        << outputDifference(want.destination, outcome.output);
  }
  EXPECT_EQ(outcome.replaced, want.fileIndexes());
  EXPECT_EQ(outcome.result.replacements, want.replacements);
  EXPECT_EQ(outcome.result.replacements,
            static_cast<int64_t>(want.replaced.size()));
  EXPECT_FALSE(outcome.result.readFailed);
  EXPECT_FALSE(outcome.result.writeFailed);
}

constexpr int32_t kBlockSizes[] = {
    1, 2, 3, 7, 64, 4096, EngineSettings::kDefaultBlockSize};

TEST(EngineTest, WorkedExamples) {
  struct Row {
    const char* name;
    std::vector<FilePair> pairs;  // file order
    std::string source;
    std::string destination;
    std::vector<int32_t> replaced;  // file indexes
  };
  const Row rows[] = {
      {"longest first",
       {{"cat", "dog"}, {"category", "group"}},
       "Category: cat.",
       "group: dog.",
       {1, 0}},
      {"replaced text is not scanned again",
       {{"a", "aa"}},
       "aaa",
       "aaaaaa",
       {0, 0, 0}},
      {"matches do not overlap", {{"aba", "x"}}, "ababa", "xba", {0}},
      {"first of case-equal pairs",
       {{"abc", "1"}, {"ABC", "2"}},
       "ABCabc",
       "11",
       {0, 0}},
      {"partial match at the end", {{"abc", "x"}}, "xxab", "xxab", {}},
      {"empty replacement", {{"xyz", ""}}, "axyzb", "ab", {0}},
      {"replacement keeps its case",
       {{"Hello", "Bye"}},
       "HELLO hello",
       "Bye Bye",
       {0, 0}},
      {"long string longer than the source",
       {{"abcdefgh", "1"}, {"b", "2"}},
       "abc",
       "a2c",
       {1}},
  };
  for (const int32_t blockSize : kBlockSizes) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", block " +
                   std::to_string(blockSize));
      const ReferenceRun literal = literalRun(row.pairs, row.source);
      EXPECT_EQ(literal.destination, row.destination);
      EXPECT_EQ(literal.fileIndexes(), row.replaced);
      Config config;
      config.blockSize = blockSize;
      const BlockOutcome outcome = runOnFiles(row.pairs, row.source, config);
      EXPECT_EQ(outcome.output, row.destination);
      EXPECT_EQ(outcome.replaced, row.replaced);
      EXPECT_EQ(outcome.result.replacements,
                static_cast<int64_t>(row.replaced.size()));
    }
  }
}

// Random pair tables and sources over a tiny alphabet, every block size, each
// kernel and both kinds of automaton state.
TEST(EngineTest, MatchesTheLiteralLoopOnRandomTables) {
  const std::string_view kSourceBytes("aAbB[\\\xff\0", 8);
  // Search strings hold no NUL.
  const std::string_view kSearchBytes = kSourceBytes.substr(0, 7);
  RandomCases random(1987);
  for (int round = 0; round < 240; ++round) {
    // Few pairs with few letters let the skip work.
    const PairShape shape = {.searchBytes = kSearchBytes,
                             .searchShortest = 0,
                             .searchLongest = round % 3 == 0 ? 7u : 3u,
                             .replaceBytes = "0123456789",
                             .replaceShortest = 0,
                             .replaceLongest = 3};
    const std::vector<FilePair> pairs = random.pairs(1 + random.pick(6), shape);
    const std::string source = random.string(kSourceBytes, 0, 399);
    for (const int32_t blockSize : kBlockSizes) {
      Config config;
      config.blockSize = blockSize;
      config.vectors = kVectorSets[(round + blockSize) % 4];
      // Columns, full rows, and full rows for a few states only.
      config.columns = round % 3 == 0 ? ColumnUse::kAlways : ColumnUse::kNever;
      config.denseBudget = round % 3 == 2 ? 64 : size_t{8} << 20;
      SCOPED_TRACE("round " + std::to_string(round) + ", " + describe(config));
      expectSameAsLiteral(pairs, source, runOnFiles(pairs, source, config));
      if (HasFailure()) {
        return;
      }
    }
  }
}

TEST(EngineTest, LongSearchStringsAcrossBlocks) {
  struct Row {
    const char* name;
    std::vector<FilePair> pairs;
    std::string source;
  };
  const std::string a1000(1000, 'a');
  const std::string a1022(1022, 'a');
  std::string mixed;
  for (int i = 0; i < 5; ++i) {
    mixed +=
        std::string(700 + 37 * i, 'A') + "B" + a1022 + "b" + a1000 + "b\xff";
  }
  const Row rows[] = {
      {"a x 1000 + b beside a, on a's",
       {{a1000 + "b", "X"}, {"a", "y"}},
       std::string(5000, 'a')},
      {"a x 1000 + b beside a, some b's",
       {{a1000 + "b", "X"}, {"a", "y"}},
       mixed},
      {"1023 bytes and 1 byte", {{"a", ""}, {a1022 + "b", "<1023>"}}, mixed},
      {"1023 bytes alone", {{a1022 + "B", "<1023>"}}, mixed},
      // Runs of one one-byte string fill whole groups of positions.
      {"a run, longer replacement",
       {{"a", "<a>"}, {";", ""}},
       std::string(1000, 'a') + ";" + std::string(700, 'A') + "x"},
      {"full groups of different one-byte strings",
       {{"a", "1"}, {"b", "2"}},
       [] {
         std::string s;
         for (int i = 0; i < 700; ++i) {
           s += (i % 97 == 0) ? "b" : "a";
         }
         return s;
       }()},
  };
  for (const Row& row : rows) {
    for (const int32_t blockSize : {1, 7, 1000, 1023, 1024, 4096, 1 << 18}) {
      Config config;
      config.blockSize = blockSize;
      SCOPED_TRACE(std::string(row.name) + ", " + describe(config));
      expectSameAsLiteral(row.pairs, row.source,
                          runOnFiles(row.pairs, row.source, config));
    }
  }
}

// The engine takes search strings as long as its look-ahead allows, and one
// byte more is refused at build rather than missed across a block start.
TEST(EngineTest, TheLongestSearchStringTheEngineTakes) {
  const size_t longest = ReplaceEngine::kMaxSearchLen;
  const std::string search(longest, 'q');
  // The match starts one byte before the second block.
  const std::string source = std::string(4095, '.') + search + "..";
  // Longer than the literal loop's window: the result is written out here.
  const std::vector<FilePair> pairs = {{search, "<long>"}};
  Config config;
  config.blockSize = 4096;
  const BlockOutcome outcome = runOnFiles(pairs, source, config);
  EXPECT_TRUE(outcome.output == std::string(4095, '.') + "<long>..");
  EXPECT_EQ(outcome.result.replacements, 1);

  const std::string tooLong(longest + 1, 'q');
  const ReplacePair table[] = {{tooLong, "x"}};
  ReplaceEngine engine;
  EXPECT_EQ(engine.build(table, 1), BuildStatus::kStringTooLong);
  const std::string longReplacement(ReplaceEngine::kMaxReplaceLen + 1, 'r');
  const ReplacePair longTable[] = {{"q", longReplacement}};
  EXPECT_EQ(engine.build(longTable, 1), BuildStatus::kStringTooLong);
}

// A source of several default blocks with matches of all lengths across the
// block boundaries, in both kinds of skip use.
TEST(EngineTest, LargeSourceAcrossDefaultBlocks) {
  RandomCases random(42);
  std::string source(3 * EngineSettings::kDefaultBlockSize + 12345, ' ');
  const std::string_view kWords[] = {"the", "The",      "cat", "CAT",
                                     "[x]", "\xff\xfe", "a",   "tHe"};
  for (size_t at = 0; at + 8 < source.size(); at += 1 + random.pick(11)) {
    const std::string_view word = random.oneOf(kWords);
    source.replace(at, word.size(), word);
  }
  const std::vector<FilePair> few = {
      {"the", "THE"}, {"[x]", ""}, {"tHe cat", "!"}};
  const std::vector<FilePair> many = {{"the", "1"}, {"cat", "2"},
                                      {"[x]", "3"}, {"\xff", "4"},
                                      {"a", "5"},   {"e c", "6"}};
  for (const auto* pairs : {&few, &many}) {
    for (const int32_t blockSize :
         {4096, 65536, EngineSettings::kDefaultBlockSize}) {
      Config config;
      config.blockSize = blockSize;
      SCOPED_TRACE(describe(config));
      expectSameAsLiteral(*pairs, source, runOnFiles(*pairs, source, config));
    }
  }
}

// Stretches where each match covers the start of the next one alternate with
// stretches where none does, each long enough for the walk to change how it
// finds the next match, both ways and more than once.
TEST(EngineTest, StretchesOfCoveringMatches) {
  std::string source;
  for (int part = 0; part < 4; ++part) {
    for (int k = 0; k < 20000; ++k) {
      source += "ab";
    }
    for (int k = 0; k < 300000; ++k) {
      source += k % 7 == 0 ? "Xyz " : "xyz ";
    }
  }
  const std::vector<FilePair> pairs = {
      {"aba", "<1>"}, {"ba", "<2>"}, {"xyz", "<3>"}, {"b", "<4>"}};
  expectSameAsLiteral(pairs, source, runOnFiles(pairs, source, Config{}));
}

// A stretch of 64 KiB or more that a block copies after its last match goes
// to the destination straight from the block, at the default block size; the
// replacements the output buffer holds before it go first.
TEST(EngineTest, LongStretchesAfterTheLastMatchKeepTheirPlace) {
  struct Row {
    const char* name;
    std::vector<FilePair> pairs;
    std::string source;
  };
  const std::string stretch(64 * 1024, 'x');
  std::string shortGaps;
  for (int i = 0; i < 1000; ++i) {
    shortGaps += "ab.";
  }
  const Row rows[] = {
      {"a replacement, then the rest of the block",
       {{"ab", "c"}},
       "ab" + std::string(299998, 'x')},
      {"a replacement, then 64 KiB to the end", {{"ab", "c"}}, "ab" + stretch},
      {"a replacement, then a byte less than 64 KiB",
       {{"ab", "c"}},
       "ab" + stretch.substr(1)},
      {"many replacements, then 64 KiB", {{"ab", "<c>"}}, shortGaps + stretch},
      {"a replacement in each of two blocks",
       {{"ab", "c"}},
       "ab" + std::string(299998, 'x') + "ab" + stretch + stretch},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expectSameAsLiteral(row.pairs, row.source,
                        runOnFiles(row.pairs, row.source, Config{}));
  }
}

// Each row notes the fault it caught.
TEST(EngineTest, Regressions) {
  struct Row {
    const char* name;
    std::vector<FilePair> pairs;
    std::string source;
  };
  const Row kRegressions[] = {
      // The fill target added the kept look-ahead instead of subtracting it,
      // so blocks shorter than the look-ahead read past the input buffer.
      {"blocks shorter than the look-ahead",
       {{std::string(200, 'a') + "b", "X"}, {"ab", "Y"}},
       std::string(900, 'a') + "b" + std::string(201, 'a') + "b"},
      // The walk counted from its chunk's start while the cursor stood before
      // the region, so the bytes between were lost.
      {"region far after the cursor",
       {{"xyz", "1"}},
       std::string(5000, '.') + "xyz" + std::string(3000, '-') + "xyz."},
  };
  for (const Row& row : kRegressions) {
    for (const int32_t blockSize : {1, 3, 64, 4096}) {
      Config config;
      config.blockSize = blockSize;
      SCOPED_TRACE(std::string(row.name) + ", " + describe(config));
      expectSameAsLiteral(row.pairs, row.source,
                          runOnFiles(row.pairs, row.source, config));
    }
  }
}

TEST(EngineTest, PipeSourceWithShortReads) {
  const std::vector<FilePair> pairs = {
      {"ab", "<AB>"}, {"abab", "<2>"}, {"b", ""}};
  std::string source;
  for (int i = 0; i < 3000; ++i) {
    source += (i % 7 == 0) ? "ABAB" : (i % 3 == 0 ? "xab" : "aB");
  }
  const ReferenceRun want = literalRun(pairs, source);
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{1000}}) {
    for (const int32_t blockSize : {5, 4096}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + ", block " +
                   std::to_string(blockSize));
      FedPipe pipe(source, piece);
      TempFile destFile;
      ScopedFd out(destFile.openForWriting());
      Config config;
      config.blockSize = blockSize;
      const BlockOutcome outcome =
          runReplacer(pairs, pipe.readFd(), out.get(), config);
      EXPECT_EQ(destFile.contents(), want.destination);
      EXPECT_EQ(outcome.replaced, want.fileIndexes());
      EXPECT_FALSE(outcome.result.readFailed);
    }
  }
}

TEST(EngineTest, FailedWritesKeepTheCount) {
  const std::vector<FilePair> pairs = {{"a", "bb"}, {";", ","}};
  std::string source;
  for (int i = 0; i < 20000; ++i) {
    source += "a;x;";
  }
  const ReferenceRun want = literalRun(pairs, source);
  for (const int32_t blockSize : {64, EngineSettings::kDefaultBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(blockSize));
    TempFile sourceFile(source);
    ScopedFd in(sourceFile.openForReading());
    ScopedFd full(open("/dev/full", O_WRONLY));
    if (full.get() < 0) {
      GTEST_SKIP() << "no /dev/full";
    }
    Config config;
    config.blockSize = blockSize;
    const BlockOutcome outcome =
        runReplacer(pairs, in.get(), full.get(), config);
    EXPECT_TRUE(outcome.result.writeFailed);
    EXPECT_FALSE(outcome.result.readFailed);
    EXPECT_EQ(outcome.result.replacements, want.replacements);
    EXPECT_EQ(outcome.replaced, want.fileIndexes());
  }
}

TEST(EngineTest, FailedReadEndsTheSourceThere) {
  const std::vector<FilePair> pairs = {{"ab", "X"}, {"b", "Y"}};
  std::string source;
  for (int i = 0; i < 3000; ++i) {
    source += (i % 5 == 0) ? "ab" : "ba.";
  }
  source += "a";  // a match cut off by the failure must not be made
  const ReferenceRun want = literalRun(pairs, source);
  for (const int32_t blockSize : {3, 4096, EngineSettings::kDefaultBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(blockSize));
    FailingSource failing(source);
    if (failing.fd() < 0) {
      GTEST_SKIP() << "no /proc/self/mem";
    }
    TempFile destFile;
    ScopedFd out(destFile.openForWriting());
    Config config;
    config.blockSize = blockSize;
    const BlockOutcome outcome =
        runReplacer(pairs, failing.fd(), out.get(), config);
    ASSERT_TRUE(outcome.primed);
    EXPECT_TRUE(outcome.result.readFailed);
    EXPECT_FALSE(outcome.result.writeFailed);
    EXPECT_EQ(destFile.contents(), want.destination);
    EXPECT_EQ(outcome.replaced, want.fileIndexes());
  }
}

TEST(EngineTest, PrimeFailsWhenTheSourceGivesNoByte) {
  const std::vector<FilePair> pairs = {{"a", "b"}};
  {
    SCOPED_TRACE("empty file");
    TempFile empty("");
    ScopedFd in(empty.openForReading());
    EXPECT_FALSE(runReplacer(pairs, in.get(), -1, Config()).primed);
  }
  {
    SCOPED_TRACE("a directory: the first read fails");
    ScopedFd in(open("/", O_RDONLY | O_DIRECTORY));
    EXPECT_FALSE(runReplacer(pairs, in.get(), -1, Config()).primed);
  }
  {
    SCOPED_TRACE("a read that fails before any byte");
    FailingSource failing("");
    if (failing.fd() >= 0) {
      EXPECT_FALSE(runReplacer(pairs, failing.fd(), -1, Config()).primed);
    }
  }
}

// Batches fill up and go out within chunks and blocks; the order must hold.
TEST(EngineTest, BatchedCallbacksKeepSourceOrder) {
  const std::vector<FilePair> pairs = {{"a", "1"}, {"ab", "2"}, {"b", "3"}};
  std::string source;
  for (int i = 0; i < 20000; ++i) {
    source += (i % 3 == 0) ? "ab" : (i % 3 == 1 ? "ba" : "x");
  }
  for (const int32_t blockSize : {7, 4096, EngineSettings::kDefaultBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(blockSize));
    Config config;
    config.blockSize = blockSize;
    expectSameAsLiteral(pairs, source, runOnFiles(pairs, source, config));
  }
}

TEST(EngineTest, OnlyEmptySearchStringsCopyTheSource) {
  const std::vector<FilePair> pairs = {{"", "x"}, {"", ""}};
  const std::string source("copied \0 as is\xff", 15);
  ReplaceEngine engine;
  std::vector<ReplacePair> table = {{"", "x"}, {"", ""}};
  ASSERT_EQ(engine.build(table.data(), 2), BuildStatus::kBuilt);
  EXPECT_EQ(engine.maxSearchLen(), 0u);
  expectSameAsLiteral(pairs, source, runOnFiles(pairs, source, Config()));
}

}  // namespace

namespace {

bool appendOutput(void* context, const uint8_t* bytes, size_t count) {
  static_cast<std::string*>(context)->append(
      reinterpret_cast<const char*>(bytes), count);
  return true;
}

// Pushed in pieces of any size, the source gives what the reference gives, and
// after each piece what has come out is the start of the whole.
TEST(EngineTest, PushedPiecesGiveTheResultOfTheWhole) {
  const std::string_view kSourceBytes("abAB;\xff", 6);
  const PairShape shape = {.searchBytes = "abA;",
                           .searchShortest = 1,
                           .searchLongest = 7,
                           .replaceBytes = "xyz",
                           .replaceShortest = 0,
                           .replaceLongest = 4};
  RandomCases random(7001);
  for (int round = 0; round < 80; ++round) {
    const std::vector<FilePair> pairs = random.pairs(1 + random.pick(6), shape);
    const std::string source = random.string(kSourceBytes, 0, 3000);
    ReferenceTable table(pairs);
    const ReferenceRun want = runReference(table, source);
    for (const int32_t blockSize : {5, 64, EngineSettings::kDefaultBlockSize}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", block " +
                   std::to_string(blockSize));
      EngineSettings settings;
      settings.blockSize = blockSize;
      ReplaceEngine engine;
      ASSERT_EQ(buildEngine(engine, table.inTableOrder(), settings),
                BuildStatus::kBuilt);
      StreamReplacer stream(engine, settings);
      std::string output;
      std::vector<int32_t> replaced;
      ReplaceListener listener;
      listener.onBatch = recordTableIndexes;
      listener.context = &replaced;
      ASSERT_TRUE(stream.start(OutputTarget{-1, appendOutput, &output, false},
                               listener));
      size_t at = 0;
      while (at < source.size()) {
        const size_t piece = std::min(source.size() - at, 1 + random.pick(40));
        stream.write(reinterpret_cast<const uint8_t*>(source.data() + at),
                     piece);
        at += piece;
        ASSERT_EQ(want.destination.compare(0, output.size(), output), 0);
      }
      const ReplaceResult result = stream.finish();
      EXPECT_EQ(output, want.destination);
      EXPECT_EQ(result.replacements, want.replacements);
      EXPECT_EQ(fileIndexesOf(table, replaced), want.fileIndexes());
    }
  }
}

// Each piece gives out, before the write returns, every byte it decides; the
// bytes a match has passed decide nothing, though a longer string begins with
// them.
TEST(EngineTest, EachPushedPieceGivesWhatItDecides) {
  struct Row {
    const char* name;
    std::vector<FilePair> pairs;
    // each piece, then what must have come out once it is written
    std::vector<std::pair<std::string_view, std::string_view>> steps;
  };
  const Row rows[] = {
      {"a string that may go on waits",
       {{"cat", "dog"}, {"category", "group"}},
       {{"a cat", "a "}, {"s", "dogs"}, {"categ", ""}, {"ory.", "group."}}},
      {"a match whose tail begins a longer string",
       {{"xab", "Y"}, {"abcdefghij", "Z"}},
       {{"c", "c"},
        {"xab", "Y"},
        {"cd", "cd"},
        {"abc", ""},
        {"defghij!", "Z!"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ReferenceTable table(row.pairs);
    for (const int32_t blockSize : {2, 64, EngineSettings::kDefaultBlockSize}) {
      SCOPED_TRACE("block " + std::to_string(blockSize));
      EngineSettings settings;
      settings.blockSize = blockSize;
      ReplaceEngine engine;
      ASSERT_EQ(buildEngine(engine, table.inTableOrder(), settings),
                BuildStatus::kBuilt);
      StreamReplacer stream(engine, settings);
      std::string output;
      ASSERT_TRUE(stream.start(OutputTarget{-1, appendOutput, &output, false},
                               ReplaceListener{}));
      for (const auto& [piece, out] : row.steps) {
        const size_t before = output.size();
        stream.write(reinterpret_cast<const uint8_t*>(piece.data()),
                     piece.size());
        EXPECT_EQ(output.substr(before), out) << "after " << piece;
      }
      stream.finish();
    }
  }
}

}  // namespace
