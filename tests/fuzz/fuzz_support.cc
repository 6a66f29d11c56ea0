#include "fuzz/fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

void check(bool holds, const char* format, ...) {
  if (holds) {
    return;
  }
  std::fputs("fuzz check failed: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::abort();
}

PlainParse plainReadPairFile(const uint8_t* data, size_t size) {
  enum class State { kBetweenPairs, kInSearch, kSearchWaiting, kInReplace };
  PlainParse parse;
  State state = State::kBetweenPairs;
  bool escaped = false;
  std::string text;
  std::string waiting;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (state == State::kBetweenPairs || state == State::kSearchWaiting) {
      // Commentary, but for the two opening brackets.
      if (c == '[') {
        if (state == State::kSearchWaiting) {
          ++parse.counts.unmatchedSearch;
        }
        state = State::kInSearch;
      } else if (c == '{') {
        if (state == State::kSearchWaiting) {
          state = State::kInReplace;
        } else {
          ++parse.counts.unmatchedReplace;
        }
      }
      continue;
    }
    const char closing = state == State::kInSearch ? ']' : '}';
    if (!escaped && c == '\\') {
      escaped = true;
      continue;
    }
    if (!escaped && c == closing) {
      if (state == State::kInSearch) {
        waiting = text;
        state = State::kSearchWaiting;
      } else {
        parse.pairs.push_back(FilePair{waiting, text});
        ++parse.counts.pairsFound;
        state = State::kBetweenPairs;
      }
      text.clear();
      continue;
    }
    escaped = false;
    if (c == '\0') {
      continue;
    }
    if (text.size() == static_cast<size_t>(kMaxBracketText)) {
      parse.result = ParseResult::kStringTooLong;
      return parse;
    }
    text += c;
  }
  if (state == State::kSearchWaiting || state == State::kInReplace) {
    ++parse.counts.unmatchedSearch;
  }
  return parse;
}

size_t firstDifference(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    ++i;
  }
  return i;
}
