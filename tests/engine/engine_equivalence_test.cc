// The block engine against the byte-by-byte loop: the same destination, the
// same count and the same progress lines, over random pair files and sources
// and every block size that puts matches across block boundaries.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/table_view.h"
#include "engine/block_replacer.h"
#include "engine/reference/replace_loop.h"
#include "pairs/pair_parser.h"

namespace {

struct Outcome {
  std::string destination;
  int64_t replacements = 0;
  std::vector<std::string>
      progress;  // "search -> replacement" of each replacement

  bool operator==(const Outcome&) const = default;
};

void recordLine(void* context, int64_t, const char* search,
                const char* replace) {
  static_cast<Outcome*>(context)->progress.push_back(std::string(search) +
                                                     " -> " + replace);
}

struct BlockContext {
  Outcome* outcome;
  TableView* view;
};

void recordIndex(void* context, int32_t pairIndex) {
  BlockContext* block = static_cast<BlockContext*>(context);
  block->outcome->progress.push_back(
      std::string(block->view->searches[pairIndex]) + " -> " +
      block->view->replaces[pairIndex]);
}

// The program takes the replacements in batches.
void recordBatch(void* context, const int32_t* pairIndexes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    recordIndex(context, pairIndexes[i]);
  }
}

// A table read from the pair file bytes, as the program reads it.
PairTable* tableOf(std::string pairFile) {
  PairTable* table = new PairTable;
  setUpPairTable(*table);
  pairFile += ' ';  // fmemopen needs at least one byte
  FILE* file = fmemopen(pairFile.data(), pairFile.size(), "rb");
  unsigned char textBuffer[kMaxBracketText + 1] = {0};
  PairCollector pairs;
  PairCounts counts;
  EXPECT_EQ(readPairFile(file, textBuffer, pairs, counts),
            ParseResult::kComplete);
  std::fclose(file);
  pairs.buildTable(*table);
  return table;
}

Outcome literalRun(PairTable& table, std::string source) {
  Outcome outcome;
  int16_t maxSearchLen = computeMaxSearchLen(table);
  source += '\0';  // fmemopen needs at least one byte; the stream ends before
                   // this one
  FILE* in = fmemopen(source.data(), source.size() - 1, "rb");
  FILE* out = std::tmpfile();
  unsigned char textBuffer[1024];
  int16_t pastEnd = primeWindow(textBuffer, in, maxSearchLen);
  if (pastEnd < maxSearchLen) {
    outcome.replacements =
        runReplaceLoop(table, maxSearchLen, textBuffer, pastEnd, in, out,
                       ReplaceObserver{recordLine, &outcome})
            .replacements;
  }
  std::rewind(out);
  for (int c; (c = std::getc(out)) != EOF;) {
    outcome.destination.push_back(static_cast<char>(c));
  }
  std::fclose(in);
  std::fclose(out);
  return outcome;
}

int memoryFile(const std::string& bytes) {
  int fd = memfd_create("strrep-test", 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

Outcome blockRun(PairTable& table, const std::string& source,
                 int32_t blockSize) {
  Outcome outcome;
  TableView view = viewOf(table);
  BlockReplacer replacer(blockSize);
  EXPECT_TRUE(replacer.build(view.pairs, view.count));
  EXPECT_EQ(replacer.maxSearchLen(), computeMaxSearchLen(table));
  int in = memoryFile(source);
  int out = memoryFile("");
  if (replacer.maxSearchLen() > 0 && replacer.prime(in)) {
    BlockContext context{&outcome, &view};
    BlockReplaceResult result =
        replacer.runBatched(in, out, recordBatch, &context);
    EXPECT_FALSE(result.readFailed);
    EXPECT_FALSE(result.writeFailed);
    outcome.replacements = result.replacements;
  }
  off_t size = lseek(out, 0, SEEK_END);
  outcome.destination.resize(static_cast<size_t>(size));
  EXPECT_EQ(
      pread(out, outcome.destination.data(), outcome.destination.size(), 0),
      size);
  close(in);
  close(out);
  delete[] view.pairs;
  delete[] view.searches;
  delete[] view.replaces;
  return outcome;
}

std::string randomBytes(std::mt19937& random, const std::string& alphabet,
                        size_t length) {
  std::string bytes;
  for (size_t i = 0; i < length; ++i) {
    bytes += alphabet[random() % alphabet.size()];
  }
  return bytes;
}

// A bracket's text with the bytes the pair file gives a meaning escaped.
std::string escaped(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\\' || c == ']' || c == '}') {
      result += '\\';
    }
    result += c;
  }
  return result;
}

const int32_t kBlockSizes[] = {
    1, 2, 3, 7, 64, 4096, BlockReplacer::kDefaultBlockSize};

TEST(EngineEquivalenceTest, RandomTablesAndSources) {
  std::mt19937 random(20261222);
  const std::string alphabet("aAbB[]\\\xff\r\n", 10);
  for (int round = 0; round < 300; ++round) {
    std::string pairFile;
    int pairs = static_cast<int>(random() % 6);
    for (int i = 0; i < pairs; ++i) {
      pairFile += '[';
      pairFile += escaped(randomBytes(random, alphabet, random() % 5));
      pairFile += "]{";
      pairFile += escaped(randomBytes(random, alphabet, random() % 4));
      pairFile += '}';
    }
    std::string source =
        randomBytes(random, alphabet + std::string(1, '\0'), random() % 80);
    SCOPED_TRACE("pair file: " + pairFile + " source: " + source);
    PairTable* table = tableOf(pairFile);
    Outcome literal = literalRun(*table, source);
    for (int32_t blockSize : kBlockSizes) {
      SCOPED_TRACE("block size " + std::to_string(blockSize));
      EXPECT_EQ(blockRun(*table, source, blockSize), literal);
    }
  }
}

TEST(EngineEquivalenceTest, LongAndShortSearchStrings) {
  const std::string longest(1023, 'a');
  struct Row {
    const char* name;
    std::string pairFile;
    std::string source;
  };
  const Row rows[] = {
      {"1023 bytes beside 1 byte", "[" + longest + "]{L}[a]{s}",
       std::string(3000, 'A') + "b" + std::string(1030, 'a')},
      {"long shared prefix", "[" + std::string(1000, 'a') + "b]{L}[a]{s}",
       std::string(5000, 'a') + std::string(1000, 'a') + "b" + "aab"},
      {"one byte everywhere", "[;]{,}", std::string(10000, ';')},
      {"case-equal duplicates", "[ab]{1}[AB]{2}[aB]{3}[abab]{4}",
       "ABABababAbaB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PairTable* table = tableOf(row.pairFile);
    Outcome literal = literalRun(*table, row.source);
    for (int32_t blockSize : kBlockSizes) {
      SCOPED_TRACE("block size " + std::to_string(blockSize));
      EXPECT_EQ(blockRun(*table, row.source, blockSize), literal);
    }
  }
}

}  // namespace
