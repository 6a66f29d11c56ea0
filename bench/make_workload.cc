// Writes one source or pair table of run_bench.py to a file, from the
// generators of workloads.cc that the Google Benchmark cases use, so that both
// measure the same inputs.
//
//   make_workload source KIND BYTES SEED OUT [PAIRS]
//   make_workload pairs KIND COUNT SEED OUT
//
// Sources: text (English-like words), csv (';'-separated fields), tokens (the
// words with a search string of PAIRS, a table as `pairs` writes it, after
// about every fourth word; the number put in goes to standard output), a (one
// run of 'a'), a_lines (lines of 999 'a's), sparse (a hole with 1 MB of text
// every 256 MB). Every source but the sparse one ends on a line end, which
// line-based peers would add otherwise.
//
// Pair tables, written as search NUL replacement NUL in the order made:
// dictionary (words and phrases from the whole vocabulary), dictionary_common
// (the same from the most frequent words), tokens (4 to 12 lowercase letters
// and digits), letter_tokens (5 to 12 lowercase letters).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "workloads.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kIslandSpacing = 256 * kMiB;

bool writeAll(int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Writes `bytes` to a new file `path`; false, with a message, on failure.
bool writeFile(const char* path, const std::string& bytes) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || !writeAll(fd, bytes.data(), bytes.size(), 0) ||
      close(fd) != 0) {
    std::fprintf(stderr, "make_workload: cannot write %s: %s\n", path,
                 std::strerror(errno));
    return false;
  }
  return true;
}

// A file of `size` bytes with nothing stored but 1 MB of text every 256 MB.
bool writeSparse(const char* path, size_t size, uint32_t seed) {
  const std::string island = englishText(kMiB, seed);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool written = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (size_t at = 0; written && at + island.size() < size;
       at += kIslandSpacing) {
    written =
        writeAll(fd, island.data(), island.size(), static_cast<off_t>(at));
  }
  if (!written || close(fd) != 0) {
    std::fprintf(stderr, "make_workload: cannot write %s: %s\n", path,
                 std::strerror(errno));
    return false;
  }
  return true;
}

// The pairs of a file as `pairs` writes it; false where it cannot be read.
bool readPairs(const char* path, std::vector<BenchPair>* pairs) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "make_workload: cannot read %s\n", path);
    return false;
  }
  std::string bytes;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, n);
  }
  std::fclose(file);
  std::vector<std::string> fields;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos) {
      break;
    }
    fields.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    pairs->push_back(BenchPair{fields[i], fields[i + 1]});
  }
  return !pairs->empty();
}

std::string repeatedLines(size_t size, size_t lineLength) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) {
    text.append(lineLength, 'a');
    text += '\n';
  }
  text.resize(size);
  return text;
}

int writeSource(std::string_view kind, size_t size, uint32_t seed,
                const char* out, const char* pairFile) {
  if (kind == "sparse") {
    return writeSparse(out, size, seed) ? 0 : 1;
  }
  std::string text;
  if (kind == "text") {
    text = englishText(size, seed);
  } else if (kind == "csv") {
    text = csvText(size, seed);
  } else if (kind == "tokens" && pairFile != nullptr) {
    std::vector<BenchPair> pairs;
    if (!readPairs(pairFile, &pairs)) {
      return 1;
    }
    size_t inserted = 0;
    text = tokenText(size, pairs, seed, &inserted);
    std::printf("%zu\n", inserted);
  } else if (kind == "a") {
    text.assign(size, 'a');
  } else if (kind == "a_lines") {
    text = repeatedLines(size, 999);
  } else {
    std::fprintf(stderr, "make_workload: no source kind %.*s\n",
                 static_cast<int>(kind.size()), kind.data());
    return 2;
  }
  if (!text.empty()) {
    text.back() = '\n';
  }
  return writeFile(out, text) ? 0 : 1;
}

int writePairs(std::string_view kind, size_t count, uint32_t seed,
               const char* out) {
  std::vector<BenchPair> pairs;
  if (kind == "dictionary") {
    pairs = dictionaryPairs(count, seed, DictionaryWords::kWholeVocabulary);
  } else if (kind == "dictionary_common") {
    pairs = dictionaryPairs(count, seed, DictionaryWords::kMostFrequent);
  } else if (kind == "tokens") {
    pairs = randomTokenPairs(count, seed);
  } else if (kind == "letter_tokens") {
    pairs = randomTokenPairs(count, seed, "abcdefghijklmnopqrstuvwxyz", 5);
  } else {
    std::fprintf(stderr, "make_workload: no pair table kind %.*s\n",
                 static_cast<int>(kind.size()), kind.data());
    return 2;
  }
  std::string bytes;
  for (const BenchPair& pair : pairs) {
    bytes.append(pair.search).append(1, '\0');
    bytes.append(pair.replace).append(1, '\0');
  }
  return writeFile(out, bytes) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr,
                 "usage: make_workload source KIND BYTES SEED OUT [PAIRS]\n"
                 "       make_workload pairs KIND COUNT SEED OUT\n");
    return 2;
  }
  const std::string_view what = argv[1];
  const size_t amount = std::strtoull(argv[3], nullptr, 10);
  const auto seed = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  if (what == "source") {
    return writeSource(argv[2], amount, seed, argv[5],
                       argc == 7 ? argv[6] : nullptr);
  }
  if (what == "pairs" && argc == 6) {
    return writePairs(argv[2], amount, seed, argv[5]);
  }
  std::fprintf(stderr, "make_workload: no command %s\n", argv[1]);
  return 2;
}
