// Fuzz target for the matcher's prefix sieve, which the block engine uses only
// for large tables, beyond what a fuzz input holds. One input gives the
// settings, the search strings and a text:
//
//   byte 0      the automaton's layout, byte % 3: full rows, a few full rows
//               (the rest in children lists), columns; the sieve's filter,
//               byte / 3 % 2: AVX2 (scalar where the processor lacks it),
//               scalar
//   byte 1      the byte that separates the search strings
//   bytes 2, 3  the strings' length, little endian, taken modulo the number
//               of bytes that follow + 1
//   the rest    the search strings, then the text
//
// With the sieve forced over stretches of any length, scanBackward must give
// the winners of the automaton alone at every position of three stretches of
// the text: the whole text, one that stops short of its end, and one whose
// positions end well before the bytes it may read. Each stretch sees only the
// bytes up to its end, in a buffer of exactly that size.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/reverse_automaton.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kHeaderSize = 4;

struct Stretch {
  size_t begin;
  size_t end;
  size_t recordEnd;
};

std::vector<int32_t> winnersOf(const ReverseAutomaton& matcher,
                               const std::vector<uint8_t>& text,
                               const Stretch& s) {
  std::vector<int32_t> winners(s.recordEnd - s.begin + 1, -7);
  matcher.scanBackward(text.data(), s.begin, s.end, s.recordEnd,
                       winners.data());
  check(winners.back() == -7, "a scan wrote past its stretch");
  return winners;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) {
    return 0;
  }
  const uint8_t settings = data[0];
  const uint8_t separator = data[1];
  const size_t rest = size - kHeaderSize;
  const size_t tableLength =
      (size_t{data[2]} | size_t{data[3]} << 8) % (rest + 1);
  const std::string_view table(
      reinterpret_cast<const char*>(data + kHeaderSize), tableLength);
  const uint8_t* const text = data + kHeaderSize + tableLength;
  const size_t n = rest - tableLength;
  std::vector<std::string_view> searches;
  for (size_t from = 0; from <= table.size();) {
    const size_t to =
        std::min(table.find(static_cast<char>(separator), from), table.size());
    searches.push_back(table.substr(from, to - from));
    from = to + 1;
  }
  const size_t budgets[] = {size_t{8} << 20, 200, size_t{8} << 20};
  const ReverseAutomaton::CompactUse compacts[] = {
      ReverseAutomaton::CompactUse::kNever,
      ReverseAutomaton::CompactUse::kNever,
      ReverseAutomaton::CompactUse::kAlways};
  const int layout = settings % 3;
  ReverseAutomaton automaton;
  ReverseAutomaton sieved;
  for (ReverseAutomaton* m : {&automaton, &sieved}) {
    m->setDenseBudget(budgets[layout]);
    m->setCompactUse(compacts[layout]);
    m->setSieveUse(m == &sieved ? ReverseAutomaton::SieveUse::kAlways
                                : ReverseAutomaton::SieveUse::kNever);
  }
  sieved.setSieveVectors(settings / 3 % 2 == 0 ? VectorSet::kAvx2
                                               : VectorSet::kScalar);
  const int32_t count = static_cast<int32_t>(searches.size());
  check(automaton.build(searches.data(), count) &&
            sieved.build(searches.data(), count),
        "a build failed");
  const Stretch stretches[] = {
      {0, n, n},
      {n / 4, n - n / 16, n - n / 16},
      {n / 3, n - n / 16, n - n / 8},
  };
  for (const Stretch& s : stretches) {
    const std::vector<uint8_t> upToEnd(text, text + s.end);
    const std::vector<int32_t> expected = winnersOf(automaton, upToEnd, s);
    const std::vector<int32_t> found = winnersOf(sieved, upToEnd, s);
    for (size_t i = 0; i < expected.size(); ++i) {
      check(found[i] == expected[i],
            "stretch [%zu, %zu) of %zu: at %zu the sieve gives %d, the "
            "automaton %d",
            s.begin, s.recordEnd, s.end, s.begin + i,
            static_cast<int>(found[i]), static_cast<int>(expected[i]));
    }
  }
  return 0;
}
