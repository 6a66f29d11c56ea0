// A stand-in for the program's replacement phase, for the benchmark script:
// reads a pair file of [search]{replace} pairs (a backslash escapes the next
// byte; text outside brackets is ignored), puts the pairs in table order and
// runs the block engine from the source to the destination. Prints the count as
// the program does.
//
//   fast_replace PAIRS SOURCE DEST
//
// With FAST_REPLACE_BATCHED=1 in the environment it takes the callbacks in
// batches.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "engine/block_replacer.h"

namespace {

unsigned char fold(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 0x20) : u;
}

bool ranksAbove(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (fold(a[i]) != fold(b[i])) {
      return fold(a[i]) > fold(b[i]);
    }
  }
  return a.size() > n;
}

bool readFile(const char* name, std::string* bytes) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    return false;
  }
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->append(buffer, got);
  }
  std::fclose(file);
  return true;
}

// Splits the pair file into search strings and replacements, in file order.
void parsePairs(const std::string& text, std::vector<std::string>* searches,
                std::vector<std::string>* replaces) {
  std::string pending;
  bool havePending = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char open = text[i];
    if (open != '[' && open != '{') {
      continue;
    }
    const char close = open == '[' ? ']' : '}';
    std::string value;
    for (++i; i < text.size() && text[i] != close; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) {
        ++i;
      }
      value += text[i];
    }
    if (open == '[') {
      pending = value;
      havePending = true;
    } else if (havePending) {
      searches->push_back(pending);
      replaces->push_back(value);
      havePending = false;
    }
  }
}

void countOne(void* context, int32_t) {
  ++*static_cast<int64_t*>(context);
}

void countBatch(void* context, const int32_t*, int32_t count) {
  *static_cast<int64_t*>(context) += count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PAIRS SOURCE DEST\n", argv[0]);
    return 2;
  }
  std::string pairText;
  if (!readFile(argv[1], &pairText)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> searches;
  std::vector<std::string> replaces;
  parsePairs(pairText, &searches, &replaces);
  std::vector<int32_t> order(searches.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&searches](int32_t x, int32_t y) {
                     return ranksAbove(searches[x], searches[y]);
                   });
  std::vector<ReplacePair> table;
  for (const int32_t i : order) {
    table.push_back(ReplacePair{searches[i], replaces[i]});
  }
  BlockReplacer replacer;
  if (!replacer.build(table.data(), static_cast<int32_t>(table.size()))) {
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }
  const int source = open(argv[2], O_RDONLY);
  if (source < 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  if (replacer.maxSearchLen() == 0 || !replacer.prime(source)) {
    return 1;
  }
  const int dest = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (dest < 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[3]);
    return 1;
  }
  // FAST_REPLACE_BATCHED=1 takes the callbacks in batches.
  const char* batched = std::getenv("FAST_REPLACE_BATCHED");
  int64_t callbacks = 0;
  const BlockReplaceResult result =
      batched != nullptr && batched[0] == '1'
          ? replacer.runBatched(source, dest, countBatch, &callbacks)
          : replacer.run(source, dest, countOne, &callbacks);
  std::printf("Number of Replacements Made: %lld\n",
              static_cast<long long>(result.replacements));
  close(source);
  return (close(dest) == 0 && !result.writeFailed) ? 0 : 255;
}
