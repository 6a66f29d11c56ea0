// Benchmarks of the block engine's parts on generated inputs: the matcher's
// scan, the skip, the build of large tables, and the whole engine from a file
// to /dev/null.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/candidate_skip.h"
#include "engine/engine.h"
#include "engine/reverse_automaton.h"
#include "pairs/pair_table.h"
#include "workloads.h"

namespace {

constexpr size_t kTextSize = size_t{16} << 20;
constexpr size_t kTokenTextSize = size_t{50} << 20;
constexpr size_t kChunk =
    ReverseAutomaton::kFixedChains * ReverseAutomaton::kFixedZone;
constexpr std::string_view kLowercase = "abcdefghijklmnopqrstuvwxyz";

// The pairs put into table order: descending, A-Z folded, a string above its
// prefixes, case-equal ones in their given order.
std::vector<BenchPair> inTableOrder(std::vector<BenchPair> pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const BenchPair& a, const BenchPair& b) {
                     // The search strings hold no NUL, as a pair file's
                     // never do.
                     return compareNoCase(a.search.c_str(), b.search.c_str());
                   });
  return pairs;
}

struct Workload {
  std::vector<BenchPair> pairs;  // table order
  std::string text;
};

enum WorkloadId {
  kOneWord,
  kDictionary,
  kPathological,
  kDense,
  kHugeTable,
  kTokenText,
  kTokenText10k,
  kShortTokens,
  kWorkloadCount
};
const char* const kWorkloadNames[] = {
    "one_word",   "dictionary", "pathological",   "dense",
    "huge_table", "token_text", "token_text_10k", "short_tokens"};

const Workload& workload(int id) {
  static Workload* cache[kWorkloadCount] = {};
  if (cache[id] == nullptr) {
    Workload* w = new Workload;
    switch (id) {
      case kOneWord:
        w->pairs = {{"people", "persons"}};
        w->text = englishText(kTextSize, 1);
        break;
      case kDictionary:
        w->pairs = inTableOrder(dictionaryPairs(1000, 2));
        w->text = englishText(kTextSize, 3);
        break;
      case kPathological:
        w->pairs =
            inTableOrder({{std::string(1000, 'a') + "b", "X"}, {"a", "b"}});
        w->text = std::string(kTextSize, 'a');
        break;
      case kDense:
        w->pairs = {{";", ","}};
        w->text = csvText(kTextSize, 4);
        break;
      case kHugeTable:
        w->pairs = inTableOrder(randomTokenPairs(100000, 5));
        w->text = englishText(kTextSize, 6);
        break;
      case kTokenText:
        w->pairs = inTableOrder(randomTokenPairs(100000, 7, kLowercase, 5));
        w->text = tokenText(kTokenTextSize, w->pairs, 8);
        break;
      case kTokenText10k:
        w->pairs = inTableOrder(randomTokenPairs(10000, 9, kLowercase, 5));
        w->text = tokenText(kTokenTextSize, w->pairs, 10);
        break;
      case kShortTokens:
        // Plain English, whose words begin with many of the four-letter
        // tokens and their beginnings, and go on with few of them.
        w->pairs = inTableOrder(randomTokenPairs(100000, 11, kLowercase, 4));
        w->text = englishText(kTextSize, 12);
        break;
    }
    cache[id] = w;
  }
  return *cache[id];
}

std::vector<std::string_view> searchesOf(const Workload& w) {
  std::vector<std::string_view> searches;
  for (const BenchPair& pair : w.pairs) {
    searches.push_back(pair.search);
  }
  return searches;
}

// One of the matcher's scans alone over the whole text, in chunks with
// look-ahead as the engine scans (a chunk's output stays in the cache):
// scan(text, begin, end, recordEnd, out) fills `out` with an Element per byte
// of the chunk, as the matcher's scans do.
template <typename Element, typename Scan>
void scanChunks(benchmark::State& state, const Workload& w,
                const ReverseAutomaton& matcher, Scan scan) {
  std::vector<Element> out(kChunk);
  const uint8_t* text = reinterpret_cast<const uint8_t*>(w.text.data());
  const size_t lookAhead = static_cast<size_t>(matcher.maxSearchLen());
  int64_t found = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < w.text.size(); at += kChunk) {
      const size_t blockEnd = std::min(at + kChunk, w.text.size());
      const size_t end = std::min(blockEnd + lookAhead, w.text.size());
      scan(text, at, end, blockEnd, out.data());
      found += out[0];
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * w.text.size()));
}

// The matcher, built for the workload's table, finding the winners.
void scanInChunks(benchmark::State& state, const Workload& w,
                  ReverseAutomaton& matcher) {
  const std::vector<std::string_view> searches = searchesOf(w);
  matcher.build(searches.data(), static_cast<int32_t>(searches.size()));
  scanChunks<int32_t>(state, w, matcher,
                      [&matcher](const uint8_t* text, size_t begin, size_t end,
                                 size_t recordEnd, int32_t* winners) {
                        matcher.scanBackward(text, begin, end, recordEnd,
                                             winners);
                      });
}

// The matcher with the layout and the sieve use it picks by default.
void BM_MatcherScan(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(kWorkloadNames[state.range(0)]);
  ReverseAutomaton matcher;
  scanInChunks(state, w, matcher);
}
BENCHMARK(BM_MatcherScan)
    ->DenseRange(0, kWorkloadCount - 1)
    ->Unit(benchmark::kMillisecond);

// The automaton alone, or with the prefix sieve for every stretch, whatever
// the table's size: the two paths of scanBackward side by side.
void BM_MatcherScanSieve(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  const bool sieve = state.range(1) != 0;
  state.SetLabel(std::string(kWorkloadNames[state.range(0)]) +
                 (sieve ? ", sieve" : ", automaton"));
  ReverseAutomaton matcher;
  matcher.setSieveUse(sieve ? ReverseAutomaton::SieveUse::kAlways
                            : ReverseAutomaton::SieveUse::kNever);
  matcher.setCompactUse(ReverseAutomaton::CompactUse::kNever);
  scanInChunks(state, w, matcher);
}
BENCHMARK(BM_MatcherScanSieve)
    ->ArgsProduct({{kDictionary, kHugeTable, kTokenText, kTokenText10k,
                    kShortTokens},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The same recording states, as the engine scans tables in the compact layout
// (of the workloads, the dictionary's).
void BM_MatcherScanStates(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(kWorkloadNames[state.range(0)]);
  const std::vector<std::string_view> searches = searchesOf(w);
  ReverseAutomaton matcher;
  matcher.build(searches.data(), static_cast<int32_t>(searches.size()));
  if (!matcher.recordsStates()) {
    state.SkipWithError("the table's layout records no states");
    return;
  }
  scanChunks<uint16_t>(state, w, matcher,
                       [&matcher](const uint8_t* text, size_t begin, size_t end,
                                  size_t recordEnd, uint16_t* states) {
                         matcher.scanStatesBackward(text, begin, end, recordEnd,
                                                    states);
                       });
}
BENCHMARK(BM_MatcherScanStates)
    ->Arg(kDictionary)
    ->Arg(kTokenText10k)
    ->Unit(benchmark::kMillisecond);

// The skip alone: finding the runs of candidates for one word.
void BM_SkipFindRun(benchmark::State& state) {
  const Workload& w = workload(kOneWord);
  const std::vector<std::string_view> searches = searchesOf(w);
  CandidateSkip skip;
  skip.build(searches.data(), static_cast<int32_t>(searches.size()));
  skip.setVectors(kVectorSets[state.range(0)]);
  state.SetLabel(vectorSetName(skip.vectors()));
  const uint8_t* text = reinterpret_cast<const uint8_t*>(w.text.data());
  int64_t runs = 0;
  for (auto _ : state) {
    size_t from = 0;
    size_t first = 0;
    size_t last = 0;
    while (skip.findRun(text, from, w.text.size(), w.text.size(), 38, &first,
                        &last)) {
      ++runs;
      from = last + 6;
    }
  }
  benchmark::DoNotOptimize(runs);
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * w.text.size()));
}
// Scalar, SSE2 and AVX2, by their place in kVectorSets.
BENCHMARK(BM_SkipFindRun)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

// Building the automaton for the large tables.
void BM_MatcherBuild(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(kWorkloadNames[state.range(0)]);
  const std::vector<std::string_view> searches = searchesOf(w);
  for (auto _ : state) {
    ReverseAutomaton matcher;
    benchmark::DoNotOptimize(
        matcher.build(searches.data(), static_cast<int32_t>(searches.size())));
    state.counters["states"] = static_cast<double>(matcher.stateCount());
    state.counters["dense"] = static_cast<double>(matcher.denseStateCount());
  }
}
BENCHMARK(BM_MatcherBuild)
    ->Arg(kDictionary)
    ->Arg(kHugeTable)
    ->Arg(kTokenText)
    ->Unit(benchmark::kMillisecond);

// The whole engine: the text from a file in the page cache to /dev/null,
// replacements counted by the batch callback, as the program runs it.
void countBatch(void* context, const int32_t*, int32_t count) {
  *static_cast<int64_t*>(context) += count;
}

void BM_EngineBatched(benchmark::State& state) {
  const Workload& w = workload(static_cast<int>(state.range(0)));
  state.SetLabel(kWorkloadNames[state.range(0)]);
  std::vector<ReplacePair> table;
  for (const BenchPair& pair : w.pairs) {
    table.push_back(ReplacePair{pair.search, pair.replace});
  }
  char path[] = "/tmp/strrep-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, w.text.data(), w.text.size()) !=
                    static_cast<ssize_t>(w.text.size())) {
    state.SkipWithError("cannot write the source");
    return;
  }
  close(fd);
  const int sink = open("/dev/null", O_WRONLY);
  ReplaceEngine engine;
  engine.build(table.data(), static_cast<int32_t>(table.size()));
  Replacer replacer(engine);
  replacer.allocate();
  ReplaceListener listener;
  listener.onBatch = countBatch;
  int64_t replacements = 0;
  listener.context = &replacements;
  OutputTarget target;
  target.fd = sink;
  for (auto _ : state) {
    const int source = open(path, O_RDONLY);
    replacer.prime(source);
    replacements = replacer.run(target, listener).replacements;
    close(source);
  }
  state.counters["replacements"] = static_cast<double>(replacements);
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * w.text.size()));
  close(sink);
  unlink(path);
}
BENCHMARK(BM_EngineBatched)
    ->DenseRange(0, kWorkloadCount - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
