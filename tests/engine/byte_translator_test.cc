#include "engine/byte_translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/random_cases.h"
#include "support/reference_run.h"

namespace {

// The translator of the pairs in table order, as the engine gets them.
bool buildInTableOrder(ByteTranslator& translator,
                       const ReferenceTable& table) {
  const std::vector<FilePair> ordered = table.inTableOrder();
  std::vector<std::string_view> searches;
  std::vector<std::string_view> replaces;
  for (const FilePair& pair : ordered) {
    searches.push_back(pair.search);
    replaces.push_back(pair.replace);
  }
  return translator.build(searches.data(), replaces.data(),
                          static_cast<int32_t>(searches.size()));
}

TEST(ByteTranslatorTest, TakesOnlyOneByteForOneByte) {
  struct Row {
    const char* name;
    std::vector<std::string> searches;
    std::vector<std::string> replaces;
    bool usable;
  };
  // A pair with an empty search string is passed over along with its replacement, so "xy" in the
  // second row does not spoil the table. With nothing but such pairs there is nothing to
  // translate, and build returns false.
  const Row rows[] = {
      {"one byte for one", {";"}, {","}, true},
      {"empty search strings beside", {"", ";", ""}, {"xy", ",", ""}, true},
      {"only empty search strings", {"", ""}, {"a", "b"}, false},
      {"a longer search string", {";", "ab"}, {",", "c"}, false},
      {"a longer replacement", {";"}, {", "}, false},
      {"an empty replacement", {";"}, {""}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string_view> searches(row.searches.begin(),
                                           row.searches.end());
    std::vector<std::string_view> replaces(row.replaces.begin(),
                                           row.replaces.end());
    ByteTranslator translator;
    EXPECT_EQ(translator.build(searches.data(), replaces.data(),
                               static_cast<int32_t>(searches.size())),
              row.usable);
  }
}

// Tells `source` in pieces of at most `piece` bytes, each into `room` indexes
// with a sentinel after them: nothing may be written past the room, and the
// bytes and indexes must be the reference's.
void expectToldWithinRoom(const ByteTranslator& translator,
                          const std::string& source, size_t room, size_t piece,
                          const ReferenceRun& want) {
  constexpr int32_t kSentinel = -7;
  const uint8_t* const in = reinterpret_cast<const uint8_t*>(source.data());
  std::string out(source.size(), '?');
  std::vector<int32_t> indexes;
  size_t done = 0;
  while (done < source.size()) {
    std::vector<int32_t> told(room + 1, kSentinel);
    size_t count = 0;
    const size_t step = translator.translateTelling(
        in + done, reinterpret_cast<uint8_t*>(out.data()) + done,
        std::min(piece, source.size() - done), told.data(), room, &count);
    ASSERT_GT(step, 0u);
    ASSERT_LE(count, room);
    ASSERT_EQ(told[room], kSentinel) << "from byte " << done;
    indexes.insert(indexes.end(), told.begin(),
                   told.begin() + static_cast<ptrdiff_t>(count));
    done += step;
  }
  EXPECT_EQ(out, want.destination);
  EXPECT_EQ(indexes, want.tableIndexes());
}

// Random tables of one-byte pairs (few, so that the vectors take them, and
// many, beyond what they compare) over random bytes, on every kernel and in
// pieces of every length, against the literal loop: the same bytes, count and
// table indexes.
TEST(ByteTranslatorTest, EveryKernelMatchesTheLiteralLoop) {
  const std::string everyByte = byteRange(0, 255);
  const std::string_view butNul = std::string_view(everyByte).substr(1);
  RandomCases random(5);
  for (int round = 0; round < 200; ++round) {
    // Letters of both cases, punctuation, high bytes, or in every fifth round
    // any byte; never NUL.
    const PairShape shape = {
        .searchBytes = round % 5 == 0 ? butNul : "aAbBzZ;,[{\xff\x80",
        .searchShortest = 1,
        .searchLongest = 1,
        .replaceBytes = butNul,
        .replaceShortest = 1,
        .replaceLongest = 1};
    const std::vector<FilePair> pairs =
        random.pairs(1 + random.pick(round % 2 == 0 ? 4 : 40), shape);
    const std::string source = random.string(everyByte, 0, 299);
    ReferenceTable table(pairs);
    const ReferenceRun want = runReference(table, source);
    ByteTranslator translator;
    ASSERT_TRUE(buildInTableOrder(translator, table));
    for (const VectorSet vectors : kVectorSets) {
      SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", kernel " +
                   vectorSetName(vectors));
      translator.setVectors(vectors);
      std::string out(source.size(), '?');
      const uint64_t count = translator.translate(
          reinterpret_cast<const uint8_t*>(source.data()),
          reinterpret_cast<uint8_t*>(out.data()), source.size());
      EXPECT_EQ(out, want.destination);
      EXPECT_EQ(count, static_cast<uint64_t>(want.replacements));
    }
    for (const VectorSet vectors : kVectorSets) {
      SCOPED_TRACE(std::string("telling, round ") + std::to_string(round) +
                   ", kernel " + vectorSetName(vectors));
      translator.setVectors(vectors);
      // In pieces as the room for the indexes allows, as the walk calls it.
      expectToldWithinRoom(translator, source, ByteTranslator::kMinRoom,
                           source.size(), want);
    }
  }
}

// A teller stops once the room for the indexes is full and writes nothing
// past it: a source of search bytes only, told in pieces whose lengths leave
// a vector kernel's last bytes to the byte loop with little room or none, on
// every kernel.
TEST(ByteTranslatorTest, TellingWritesNoIndexPastTheRoom) {
  const std::vector<FilePair> pairs = {{";", ","}, {"a", "b"}};
  std::string source;
  for (int i = 0; i < 1000; ++i) {
    source += "a;A"[i % 3];
  }
  ReferenceTable table(pairs);
  const ReferenceRun want = runReference(table, source);
  ByteTranslator translator;
  ASSERT_TRUE(buildInTableOrder(translator, table));
  for (const VectorSet vectors : kVectorSets) {
    translator.setVectors(vectors);
    for (const size_t room :
         {ByteTranslator::kMinRoom, ByteTranslator::kMinRoom + 7}) {
      for (const size_t piece : {source.size(), size_t{79}, size_t{100}}) {
        SCOPED_TRACE(std::string("kernel ") + vectorSetName(vectors) +
                     ", room " + std::to_string(room) + ", pieces of " +
                     std::to_string(piece));
        expectToldWithinRoom(translator, source, room, piece, want);
      }
    }
  }
}

}  // namespace
