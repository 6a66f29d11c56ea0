#include "pairs/pair_parser.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "report/reporters.h"

namespace {

constexpr int kBackslash = 0x5C;

// An exact-size copy of the NUL-terminated text in textBuffer.
char* copyText(const unsigned char* textBuffer, int length, const char* item) {
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) {
    memoryError("main", item);
  }
  std::memcpy(copy, textBuffer, static_cast<size_t>(length) + 1);
  return copy;
}

}  // namespace

ParseResult readPairFile(FILE* pairFile, unsigned char* textBuffer,
                         PairCollector& pairs, PairCounts& counts) {
  bool expectSearch = true;
  bool inBracket = false;
  bool escaped = false;
  char* pendingSearch = nullptr;
  int16_t pendingSize = 0;
  // The text's length is kept beside textBuffer, so appending needs no walk to
  // its NUL.
  int length = 0;
  textBuffer[0] = 0;

  int c;
  while ((c = getc(pairFile)) != EOF) {
    if (c == kBackslash && !escaped && inBracket) {
      escaped = true;
    } else if (c == '[' && !inBracket && expectSearch) {
      inBracket = true;
    } else if (c == '[' && !inBracket && !expectSearch) {
      // A new search bracket abandons the search string still waiting for its
      // replacement.
      expectSearch = true;
      inBracket = true;
      ++counts.unmatchedSearch;
      delete[] pendingSearch;
      pendingSearch = nullptr;
    } else if (c == '{' && !inBracket && !expectSearch) {
      inBracket = true;
    } else if (c == '{' && !inBracket && expectSearch) {
      ++counts.unmatchedReplace;
    } else if (c == ']' && !escaped && inBracket && expectSearch) {
      pendingSearch = copyText(textBuffer, length, "Search String");
      pendingSize = static_cast<int16_t>(length + 1);
      inBracket = false;
      length = 0;
      textBuffer[0] = 0;
      expectSearch = false;
    } else if (c == '}' && !escaped && inBracket && !expectSearch) {
      char* replace = copyText(textBuffer, length, "Replace String");
      int16_t replaceSize = static_cast<int16_t>(length + 1);
      length = 0;
      textBuffer[0] = 0;
      expectSearch = true;
      inBracket = false;
      pairs.add(pendingSearch, pendingSize, replace, replaceSize);
      pendingSearch = nullptr;
      ++counts.pairsFound;
    } else if (inBracket) {
      // A NUL byte is dropped: it would end the string early. It still uses up
      // an escape.
      if (c != 0) {
        if (length == kMaxBracketText) {
          return ParseResult::kStringTooLong;
        }
        textBuffer[length++] = static_cast<unsigned char>(c);
        textBuffer[length] = 0;
      }
      escaped = false;
    }
  }
  if (ferror(pairFile)) {
    return ParseResult::kReadError;
  }
  if (!expectSearch) {
    ++counts.unmatchedSearch;
  }
  return ParseResult::kComplete;
}

PairSummary pairSummaryText(const PairCounts& counts) {
  PairSummary summary;
  char* end = summary.text + sizeof summary.text;
  char* at = summary.text;
  at += std::snprintf(at, static_cast<size_t>(end - at),
                      "\n\nSearch and Replace Pairs Found: %" PRId64 "\n",
                      counts.pairsFound);
  if (counts.unmatchedSearch != 0) {
    at += std::snprintf(at, static_cast<size_t>(end - at),
                        "\nUnmatched Search Strings: %" PRId64,
                        counts.unmatchedSearch);
  }
  if (counts.unmatchedReplace != 0) {
    at += std::snprintf(at, static_cast<size_t>(end - at),
                        "\nUnmatched Replace Strings: %" PRId64,
                        counts.unmatchedReplace);
  }
  std::snprintf(at, static_cast<size_t>(end - at), "%s",
                (counts.unmatchedSearch != 0 || counts.unmatchedReplace != 0)
                    ? "\n\n"
                    : "\n");
  return summary;
}
