// The block engine against the literal path: the same destination, the same
// count and the same progress lines as the byte-by-byte loop, over random pair
// files and sources, every block size that puts matches across block
// boundaries, and every small pair file and source over a tiny alphabet. The
// block engine gets its table as the program does, from the pair file's bytes
// through the parser; the loop gets the same pairs in file order.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "library/table_view.h"
#include "pairs/pair_parser.h"
#include "pairs/pair_table.h"
#include "support/block_run.h"
#include "support/memory_file.h"
#include "support/program_table.h"
#include "support/random_cases.h"
#include "support/reference_run.h"

namespace {

struct Outcome {
  std::string destination;
  int64_t replacements = 0;
  std::vector<int32_t> tableIndexes;  // of each replacement
  std::vector<std::string>
      progress;  // "search -> replacement" of each replacement

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << "destination \"" << visible(outcome.destination) << "\", "
      << outcome.replacements << " replacements:";
  for (size_t i = 0; i < outcome.progress.size(); ++i) {
    *os << " ["
        << (i < outcome.tableIndexes.size() ? outcome.tableIndexes[i] : -1)
        << "] " << visible(outcome.progress[i]) << ";";
  }
}

Outcome literalRun(ReferenceTable& table, const std::string& source) {
  const ReferenceRun run = runReference(table, source);
  EXPECT_FALSE(run.writeFailed);
  Outcome outcome;
  outcome.destination = run.destination;
  outcome.replacements = run.replacements;
  outcome.tableIndexes = run.tableIndexes();
  for (const ReferenceReplacement& replacement : run.replaced) {
    outcome.progress.push_back(replacement.search + " -> " +
                               replacement.replace);
  }
  return outcome;
}

struct BlockContext {
  Outcome* outcome;
  const TableView* view;
};

// The program takes the replacements in batches.
void recordBatch(void* context, const int32_t* pairIndexes, int32_t count) {
  BlockContext* block = static_cast<BlockContext*>(context);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t pairIndex = pairIndexes[i];
    block->outcome->tableIndexes.push_back(pairIndex);
    block->outcome->progress.push_back(
        std::string(block->view->searches[pairIndex]) + " -> " +
        block->view->replaces[pairIndex]);
  }
}

// The block engine over the table, with every source it gives a byte run
// through it; the program runs nothing when every search string is empty, and
// the engine then copies the source as the loop does.
Outcome blockRun(ProgramTable& table, const std::string& source,
                 int32_t blockSize) {
  Outcome outcome;
  const TableView& view = table.view();
  EngineSettings settings;
  settings.blockSize = blockSize;
  ReplaceEngine engine;
  EXPECT_EQ(engine.build(view.pairs, view.count, settings),
            BuildStatus::kBuilt);
  EXPECT_EQ(engine.maxSearchLen(),
            static_cast<size_t>(computeMaxSearchLen(table.table())));
  Replacer replacer(engine, settings);
  EXPECT_TRUE(replacer.allocate());
  ScratchFiles& files = scratchFiles();
  EXPECT_TRUE(files.ok());
  EXPECT_TRUE(files.reset(source));
  const bool primed = replacer.prime(files.source());
  EXPECT_EQ(primed, !source.empty());
  if (primed) {
    BlockContext context{&outcome, &view};
    const ReplaceResult result =
        runBatched(replacer, files.destination(), recordBatch, &context);
    EXPECT_FALSE(result.readFailed);
    EXPECT_FALSE(result.writeFailed);
    outcome.replacements = result.replacements;
  }
  const std::optional<std::string> written = files.written();
  EXPECT_TRUE(written.has_value());
  outcome.destination = written.value_or("");
  return outcome;
}

const int32_t kBlockSizes[] = {
    1, 2, 3, 7, 64, 4096, EngineSettings::kDefaultBlockSize};

// The block engine at every block size against the loop, on the pairs and the
// source.
void expectSameAsLiteral(const std::vector<FilePair>& pairs,
                         const std::string& source) {
  ReferenceTable literalTable(pairs);
  ProgramTable programTable(pairFileOf(pairs));
  EXPECT_EQ(programTable.result(), ParseResult::kComplete);
  ASSERT_EQ(computeMaxSearchLen(programTable.table()),
            literalTable.maxSearchLen());
  const Outcome literal = literalRun(literalTable, source);
  for (int32_t blockSize : kBlockSizes) {
    SCOPED_TRACE("block size " + std::to_string(blockSize));
    EXPECT_EQ(blockRun(programTable, source, blockSize), literal);
  }
}

TEST(EngineEquivalenceTest, RandomTablesAndSources) {
  // The bytes the pair file gives a meaning, and NUL in sources only.
  const std::string_view kSourceBytes("aAbB[]\\\xff\r\n\0", 11);
  const PairShape shape = {.searchBytes = kSourceBytes.substr(0, 10),
                           .searchShortest = 0,
                           .searchLongest = 4,
                           .replaceBytes = kSourceBytes.substr(0, 10),
                           .replaceShortest = 0,
                           .replaceLongest = 3};
  RandomCases random(20261222);
  for (int round = 0; round < 300; ++round) {
    const std::vector<FilePair> pairs = random.pairs(random.pick(6), shape);
    const std::string source = random.string(kSourceBytes, 0, 79);
    SCOPED_TRACE("pair file: " + visible(pairFileOf(pairs)) +
                 " source: " + visible(source));
    expectSameAsLiteral(pairs, source);
  }
}

TEST(EngineEquivalenceTest, LongAndShortSearchStrings) {
  const std::string longest(1023, 'a');
  struct Row {
    const char* name;
    std::vector<FilePair> pairs;  // file order
    std::string source;
  };
  const Row rows[] = {
      {"1023 bytes beside 1 byte",
       {{longest, "L"}, {"a", "s"}},
       std::string(3000, 'A') + "b" + std::string(1030, 'a')},
      {"long shared prefix",
       {{std::string(1000, 'a') + "b", "L"}, {"a", "s"}},
       std::string(5000, 'a') + std::string(1000, 'a') + "b" + "aab"},
      {"one byte everywhere", {{";", ","}}, std::string(10000, ';')},
      {"case-equal duplicates",
       {{"ab", "1"}, {"AB", "2"}, {"aB", "3"}, {"abab", "4"}},
       "ABABababAbaB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expectSameAsLiteral(row.pairs, row.source);
  }
}

// Every string of up to `length` bytes drawn from `alphabet`.
std::vector<std::string> everyString(const std::string& alphabet,
                                     size_t length) {
  std::vector<std::string> strings = {""};
  for (size_t from = 0; from < strings.size(); ++from) {
    if (strings[from].size() == length) {
      continue;
    }
    for (char c : alphabet) {
      strings.push_back(strings[from] + c);
    }
  }
  return strings;
}

// Every pair file of one or two pairs whose search strings hold up to two
// bytes of a, A, b and 255, and every source of up to four bytes of those and
// NUL, which no search string holds. Blocks of one byte put a block boundary
// between every two bytes, and a block of 4096 bytes holds each source whole,
// as the default block would; the other block sizes meet the random cases.
TEST(EngineEquivalenceTest, ExhaustiveSmallCasesOverATinyAlphabet) {
  const std::vector<std::string> searches = everyString("aAb\xff", 2);
  const std::vector<std::string> sources =
      everyString(std::string("aAb\0\xff", 5), 4);
  std::vector<std::vector<FilePair>> tables;
  for (const std::string& first : searches) {
    tables.push_back({{first, ""}});
    for (const std::string& second : searches) {
      tables.push_back({{first, ""}, {second, "2"}});
    }
  }
  for (const std::vector<FilePair>& pairs : tables) {
    const std::string pairFile = pairFileOf(pairs);
    SCOPED_TRACE("pair file: " + visible(pairFile));
    ReferenceTable literalTable(pairs);
    ProgramTable programTable(pairFile);
    EXPECT_EQ(programTable.result(), ParseResult::kComplete);
    for (const std::string& source : sources) {
      const Outcome literal = literalRun(literalTable, source);
      for (int32_t blockSize : {1, 4096}) {
        const Outcome block = blockRun(programTable, source, blockSize);
        ASSERT_EQ(block, literal)
            << "source of " << source.size() << " bytes: " << visible(source)
            << ", block size " << blockSize;
      }
    }
  }
}

}  // namespace
