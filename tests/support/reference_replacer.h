// The reference replacer for the engine tests: the replacement rule written out
// plainly and slowly. At each position it tries every pair, keeps the longest
// match (ties to the earlier pair in the file), replaces it and goes on after
// it; elsewhere it copies the byte.

#ifndef SUPPORT_REFERENCE_REPLACER_H_
#define SUPPORT_REFERENCE_REPLACER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ReferencePair {
  std::string search;
  std::string replace;
};

struct ReferenceResult {
  std::string output;
  std::vector<int32_t>
      replaced;  // file index of the pair of each replacement, in order
};

// The pair, in file order, whose search string is the longest to match
// source[position...], ties to the earlier pair; -1 when none matches. Letters
// A-Z match a-z, nothing else folds.
int32_t referenceMatchAt(const std::vector<ReferencePair>& pairs,
                         std::string_view source, size_t position);

// Replaces through the whole source with `pairs` in file order.
ReferenceResult referenceReplace(const std::vector<ReferencePair>& pairs,
                                 std::string_view source);

// True when search string a ranks above b in the table: descending by folded
// bytes compared unsigned, a string above each of its proper prefixes.
bool referenceRanksAbove(std::string_view a, std::string_view b);

// The table order of pairs given in file order: element t is the file index of
// the pair that stands at table index t (a stable sort, so case-equal ones keep
// file order).
std::vector<int32_t> referenceTableOrder(
    const std::vector<ReferencePair>& pairs);

#endif  // SUPPORT_REFERENCE_REPLACER_H_
