// Fuzz target for the whole replacement. One input gives the block engine's
// settings, a pair file and a source:
//
//   byte 0      the block size: 1 to 64 (byte % 64 + 1) for bytes below 0xE0,
//               the default size for the others
//   byte 1      the widest instruction set of the kernels, byte % 4: scalar,
//               SSE2, SSSE3, AVX2 (each part takes the widest of its own up to
//               it that the processor runs); the threads, byte / 4 % 4: 1, 2,
//               3 or 7
//   bytes 2, 3  the pair file's length, little endian, taken modulo the number
//               of bytes that follow + 1
//   the rest    the pair file, then the source
//
// The block engine, on the table the parser reads from the pair file, and the
// literal path (the byte-by-byte loop on the table addPair builds from the
// pairs of the plain reading of the pair file) must give the same destination,
// the same count, the same table index and the same progress line for each
// replacement.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_support.h"
#include "library/table_view.h"
#include "pairs/pair_table.h"
#include "support/block_run.h"
#include "support/memory_file.h"
#include "support/program_table.h"
#include "support/reference_run.h"

namespace {

constexpr size_t kHeaderSize = 4;

struct Outcome {
  std::string destination;
  int64_t replacements = 0;
  // The table index of each replacement.
  std::vector<int32_t> tableIndexes;
  // The search string and the replacement of each progress line, each followed
  // by a NUL.
  std::string progress;
};

void addLine(Outcome& outcome, const char* search, const char* replace) {
  outcome.progress.append(search).push_back('\0');
  outcome.progress.append(replace).push_back('\0');
}

Outcome literalRun(ReferenceTable& table, std::string_view source) {
  const ReferenceRun run = runReference(table, source);
  check(!run.writeFailed, "the loop could not write to memory");
  check(run.replacements == static_cast<int64_t>(run.replaced.size()),
        "the loop counts %lld replacements and showed %zu",
        static_cast<long long>(run.replacements), run.replaced.size());
  Outcome outcome;
  outcome.destination = run.destination;
  outcome.replacements = run.replacements;
  for (const ReferenceReplacement& replacement : run.replaced) {
    const size_t line = outcome.tableIndexes.size();
    check(replacement.count == static_cast<int64_t>(line) + 1,
          "the loop's progress line %lld follows line %zu",
          static_cast<long long>(replacement.count), line);
    check(replacement.tableIndex >= 0,
          "the loop's progress line %zu names a string the table does not "
          "store",
          line + 1);
    outcome.tableIndexes.push_back(replacement.tableIndex);
    addLine(outcome, replacement.search.c_str(), replacement.replace.c_str());
  }
  return outcome;
}

struct BlockContext {
  Outcome* outcome;
  const TableView* view;
};

void recordIndex(void* context, int32_t pairIndex) {
  BlockContext* block = static_cast<BlockContext*>(context);
  check(pairIndex >= 0 && pairIndex < block->view->count,
        "the block engine names pair %d of %d", pairIndex, block->view->count);
  block->outcome->tableIndexes.push_back(pairIndex);
  addLine(*block->outcome, block->view->searches[pairIndex],
          block->view->replaces[pairIndex]);
}

// The program takes the replacements in batches.
void recordBatch(void* context, const int32_t* pairIndexes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    recordIndex(context, pairIndexes[i]);
  }
}

// How the block engine runs, from the input's first two bytes.
EngineSettings settingsOf(const uint8_t* header) {
  const int threads[] = {1, 2, 3, 7};
  EngineSettings settings;
  settings.blockSize =
      header[0] < 0xE0 ? header[0] % 64 + 1 : EngineSettings::kDefaultBlockSize;
  settings.vectors = kVectorSets[header[1] % 4];
  settings.threads = threads[header[1] / 4 % 4];
  return settings;
}

// Every source that gives a byte is run through, also when every search string
// is empty: the program runs nothing then, and the engine copies the source as
// the loop does. Also tells whether the source gave a byte.
Outcome blockRun(const TableView& view, int16_t maxSearchLen,
                 std::string_view source, const EngineSettings& settings,
                 bool& primed) {
  Outcome outcome;
  ScratchFiles& files = scratchFiles();
  check(files.ok(), "cannot make memory files");
  check(files.reset(source), "cannot fill the memory files");
  ReplaceEngine engine;
  check(engine.build(view.pairs, view.count, settings) == BuildStatus::kBuilt,
        "the matcher cannot be built");
  check(engine.maxSearchLen() == static_cast<size_t>(maxSearchLen),
        "the block engine's maxSearchLen is %zu, the table's %d",
        engine.maxSearchLen(), maxSearchLen);
  Replacer replacer(engine, settings);
  check(replacer.allocate(), "the run cannot be allocated");
  primed = replacer.prime(files.source());
  if (primed) {
    BlockContext context{&outcome, &view};
    const ReplaceResult result =
        runBatched(replacer, files.destination(), recordBatch, &context);
    check(!result.readFailed && !result.writeFailed,
          "the block engine failed to read or write memory");
    outcome.replacements = result.replacements;
  }
  const std::optional<std::string> written = files.written();
  check(written.has_value(), "cannot read the destination back");
  outcome.destination = *written;
  return outcome;
}

void checkSame(const Outcome& expected, const Outcome& actual,
               const char* which) {
  check(expected.destination == actual.destination,
        "%s: destination of %zu bytes, the loop's of %zu; first difference at "
        "%zu",
        which, actual.destination.size(), expected.destination.size(),
        firstDifference(expected.destination, actual.destination));
  check(expected.replacements == actual.replacements,
        "%s: %lld replacements, the loop's %lld", which,
        static_cast<long long>(actual.replacements),
        static_cast<long long>(expected.replacements));
  check(expected.tableIndexes == actual.tableIndexes,
        "%s: the table indexes of the replacements differ from the loop's",
        which);
  check(expected.progress == actual.progress,
        "%s: progress lines differ from the loop's at byte %zu", which,
        firstDifference(expected.progress, actual.progress));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) {
    return 0;
  }
  const EngineSettings settings = settingsOf(data);
  const size_t rest = size - kHeaderSize;
  const size_t pairFileSize =
      (static_cast<size_t>(data[2]) | static_cast<size_t>(data[3]) << 8) %
      (rest + 1);
  const uint8_t* pairFile = data + kHeaderSize;
  const std::string_view source(
      reinterpret_cast<const char*>(pairFile + pairFileSize),
      rest - pairFileSize);

  // A bracket over the limit ends the program's run; the pairs before it
  // still make a table on which the engines must agree.
  ProgramTable table(
      std::string_view(reinterpret_cast<const char*>(pairFile), pairFileSize));
  const int16_t maxSearchLen = computeMaxSearchLen(table.table());
  const TableView& view = table.view();
  ReferenceTable literalTable(plainReadPairFile(pairFile, pairFileSize).pairs);
  check(literalTable.maxSearchLen() == maxSearchLen,
        "the literal table's maxSearchLen is %d, the parsed table's %d",
        literalTable.maxSearchLen(), maxSearchLen);

  const Outcome literal = literalRun(literalTable, source);
  bool primed = false;
  const Outcome block = blockRun(view, maxSearchLen, source, settings, primed);
  check(primed == !source.empty(), "the block engine %s a source of %zu bytes",
        primed ? "primed on" : "gave up on", source.size());
  checkSame(literal, block, "block engine");
  return 0;
}
