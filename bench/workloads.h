// Generated inputs for the benchmarks: English-like text, CSV, and pair tables
// of several shapes, for the Google Benchmark cases and, through make_workload,
// for run_bench.py. Everything is seeded, so runs compare.

#ifndef BENCH_WORKLOADS_H_
#define BENCH_WORKLOADS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BenchPair {
  std::string search;
  std::string replace;
};

// Words of English-like text, most frequent first.
const std::vector<std::string>& benchVocabulary();

// About `size` bytes of sentences drawn from the vocabulary with Zipf-like
// frequencies.
std::string englishText(size_t size, uint32_t seed);

// About `size` bytes of CSV lines whose fields are separated by ';'.
std::string csvText(size_t size, uint32_t seed);

// Which words a dictionary is made of: the vocabulary's most frequent first,
// so that nearly every word of the text is replaced, or the whole vocabulary
// in a random order.
enum class DictionaryWords { kMostFrequent, kWholeVocabulary };

// `count` words and phrases, many of them prefixes of others and some
// case-equal.
std::vector<BenchPair> dictionaryPairs(
    size_t count, uint32_t seed,
    DictionaryWords from = DictionaryWords::kMostFrequent);

// `count` random tokens of `shortest` to 12 characters of `alphabet`, by
// default lowercase letters and digits.
std::vector<BenchPair> randomTokenPairs(
    size_t count, uint32_t seed,
    std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789",
    size_t shortest = 4);

// About `size` bytes of English-like words with a search string of `pairs`
// after about every fourth word: a match about every 36 bytes, each at a
// different place in a large table. Sets `*inserted`, where given, to the
// number of search strings put in.
std::string tokenText(size_t size, const std::vector<BenchPair>& pairs,
                      uint32_t seed, size_t* inserted = nullptr);

#endif  // BENCH_WORKLOADS_H_
