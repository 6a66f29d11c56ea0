#include "support/random_cases.h"

#include <cstdio>
#include <cstdlib>

std::string byteRange(int first, int last) {
  std::string bytes;
  for (int b = first; b <= last; ++b) {
    bytes += static_cast<char>(b);
  }
  return bytes;
}

char RandomCases::byte(std::string_view alphabet) {
  return alphabet.size() == 1 ? alphabet[0] : alphabet[pick(alphabet.size())];
}

std::string RandomCases::string(std::string_view alphabet, size_t length) {
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    c = byte(alphabet);
  }
  return bytes;
}

std::string RandomCases::string(std::string_view alphabet, size_t shortest,
                                size_t longest) {
  const size_t length =
      shortest == longest ? shortest : shortest + pick(longest - shortest + 1);
  return string(alphabet, length);
}

std::vector<std::string> RandomCases::strings(size_t count,
                                              std::string_view alphabet,
                                              size_t shortest, size_t longest) {
  std::vector<std::string> drawn(count);
  for (std::string& s : drawn) {
    s = string(alphabet, shortest, longest);
  }
  return drawn;
}

std::string RandomCases::sprinkled(size_t length, std::string_view rare,
                                   size_t oneIn, std::string_view common) {
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    c = pick(oneIn) == 0 ? byte(rare) : byte(common);
  }
  return bytes;
}

std::vector<FilePair> RandomCases::pairs(size_t count, const PairShape& shape) {
  if (shape.searchBytes.find('\0') != std::string_view::npos) {
    // A pair file cannot give such a search string, so no table may hold one.
    std::fputs("RandomCases: search bytes with a NUL\n", stderr);
    std::abort();
  }
  std::vector<FilePair> table(count);
  for (FilePair& pair : table) {
    pair.search =
        string(shape.searchBytes, shape.searchShortest, shape.searchLongest);
    pair.replace =
        string(shape.replaceBytes, shape.replaceShortest, shape.replaceLongest);
  }
  return table;
}
