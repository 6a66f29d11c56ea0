#include "driver/self_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/elf_image.h"

extern "C" volatile unsigned char strrepStampField[];

namespace {

void putField(std::vector<unsigned char>& image, size_t offset) {
  for (size_t i = 0; i < kStampFieldSize; ++i) {
    image[offset + i] = i < kStampMarkerSize ? strrepStampField[i] : 0;
  }
}

// Filler bytes with the stamp field copied in at `offset`.
std::vector<unsigned char> imageWithField(size_t size, size_t offset) {
  std::vector<unsigned char> image(size);
  for (size_t i = 0; i < size; ++i) {
    image[i] = static_cast<unsigned char>(i * 131 + 7);
  }
  putField(image, offset);
  return image;
}

// An ELF image of three loadable segments, the field in the last one, with
// bytes outside the segments (symbols, section headers) from 6000 on.
constexpr size_t kFieldOffset = 5000;
const std::vector<TestSegment> kSegments = {
    {PT_LOAD, 0, 1500}, {PT_LOAD, 2048, 1000}, {PT_LOAD, 4096, 1904}};

std::vector<unsigned char> stampedImage() {
  std::vector<unsigned char> image = elfImage(8192, kSegments);
  putField(image, kFieldOffset);
  ElfLayout layout;
  EXPECT_TRUE(readElfLayout(image.data(), image.size(), &layout));
  storeChecksum(image.data(), kFieldOffset,
                loadedChecksum(image.data(), layout, kFieldOffset));
  return image;
}

bool inSegment(size_t offset) {
  return std::any_of(kSegments.begin(), kSegments.end(), [&](auto& s) {
    return offset >= s.offset && offset < s.offset + s.size;
  });
}

bool stripMayChange(size_t offset) {
  return (offset >= kShoffOffset && offset < kShoffOffset + 8) ||
         (offset >= kShnumOffset && offset < kShnumOffset + 2) ||
         (offset >= kShstrndxOffset && offset < kShstrndxOffset + 2);
}

TEST(SelfCheckTest, FindsTheOneField) {
  std::vector<unsigned char> image = imageWithField(4096, 1000);
  EXPECT_EQ(findStampField(image.data(), image.size()), 1000);
}

TEST(SelfCheckTest, NoFieldOrTwoFieldsGiveMinusOne) {
  std::vector<unsigned char> none(4096, 0x55);
  EXPECT_EQ(findStampField(none.data(), none.size()), -1);
  std::vector<unsigned char> two = imageWithField(4096, 100);
  putField(two, 3000);
  EXPECT_EQ(findStampField(two.data(), two.size()), -1);
}

TEST(SelfCheckTest, TheLoadedFieldIsLookedForInTheSegmentsAlone) {
  struct Row {
    const char* name;
    std::vector<size_t> fields;
    long expected;
  };
  const Row rows[] = {
      {"one field in a segment", {kFieldOffset}, kFieldOffset},
      {"one field outside the segments", {7000}, -1},
      {"a second field outside the segments",
       {kFieldOffset, 7000},
       kFieldOffset},
      {"two fields in one segment", {4200, kFieldOffset}, -1},
      {"fields in two segments", {2100, kFieldOffset}, -1},
      {"a field cut by the end of its segment", {1490}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> image = elfImage(8192, kSegments);
    for (size_t field : row.fields) {
      putField(image, field);
    }
    ElfLayout layout;
    ASSERT_TRUE(readElfLayout(image.data(), image.size(), &layout));
    EXPECT_EQ(findLoadedStampField(image.data(), layout), row.expected);
  }
}

TEST(SelfCheckTest, SegmentsSharingBytesHoldOneField) {
  std::vector<unsigned char> image = elfImage(
      8192, {{PT_LOAD, 0, 1500}, {PT_LOAD, 4096, 2000}, {PT_LOAD, 4500, 1000}});
  putField(image, kFieldOffset);
  ElfLayout layout;
  ASSERT_TRUE(readElfLayout(image.data(), image.size(), &layout));
  EXPECT_EQ(findLoadedStampField(image.data(), layout),
            static_cast<long>(kFieldOffset));
}

TEST(SelfCheckTest, AStampedImageIsIntact) {
  std::vector<unsigned char> image = stampedImage();
  EXPECT_EQ(checkImage(image.data(), image.size()), SelfCheckResult::kIntact);
}

TEST(SelfCheckTest, EveryByteOfTheSegmentsCountsButTheStripFields) {
  std::vector<unsigned char> image = stampedImage();
  // A changed header byte may also make the image malformed, and so unreadable.
  size_t headers = sizeof(Elf64_Ehdr) + kSegments.size() * sizeof(Elf64_Phdr);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] ^= 0x01;
    SelfCheckResult result = checkImage(image.data(), image.size());
    image[i] ^= 0x01;
    if (!inSegment(i) || stripMayChange(i)) {
      ASSERT_EQ(result, SelfCheckResult::kIntact) << "byte " << i;
    } else if (i < headers) {
      ASSERT_NE(result, SelfCheckResult::kIntact) << "byte " << i;
    } else {
      ASSERT_EQ(result, SelfCheckResult::kAltered) << "byte " << i;
    }
  }
}

TEST(SelfCheckTest, WhatAStripDoesKeepsTheImageIntact) {
  std::vector<unsigned char> image = stampedImage();
  // New section header fields, and the bytes after the segments cut away.
  image[kShoffOffset] = 0x40;
  image[kShoffOffset + 1] = 0x10;
  image[kShnumOffset] = 12;
  image[kShstrndxOffset] = 11;
  EXPECT_EQ(checkImage(image.data(), 6000), SelfCheckResult::kIntact);
}

TEST(SelfCheckTest, NotAnElfImageIsUnreadable) {
  std::vector<unsigned char> image = imageWithField(4096, 1000);
  EXPECT_EQ(checkImage(image.data(), image.size()),
            SelfCheckResult::kUnreadable);
  std::vector<unsigned char> stamped = stampedImage();
  EXPECT_EQ(checkImage(stamped.data(), 5500), SelfCheckResult::kUnreadable);
}

TEST(SelfCheckTest, AnImageWithoutTheFieldIsAltered) {
  std::vector<unsigned char> image = elfImage(8192, kSegments);
  EXPECT_EQ(checkImage(image.data(), image.size()), SelfCheckResult::kAltered);
}

TEST(SelfCheckTest, FilesThatCannotBeMappedAreUnreadable) {
  EXPECT_EQ(checkExecutable("/nonexistent/strrep"),
            SelfCheckResult::kUnreadable);
  EXPECT_EQ(checkExecutable("/"), SelfCheckResult::kUnreadable);
  EXPECT_EQ(checkExecutable("/dev/null"), SelfCheckResult::kUnreadable);
}

TEST(SelfCheckTest, ItsOwnFileIsTheTestProgram) {
  // The test program is not stamped, but the name is that of a real file.
  EXPECT_NE(checkExecutable(ownExecutablePath()), SelfCheckResult::kUnreadable);
}

}  // namespace

namespace {

TEST(SelfCheckTest, TheCrcIsCrc32cWithAndWithoutTheInstruction) {
  const unsigned char check[] = "123456789";
  for (const bool instruction : {false, true}) {
    SCOPED_TRACE(instruction ? "instruction" : "tables");
    EXPECT_EQ(~crc32cUpdate(~0u, check, 9, instruction), 0xE3069283u);
  }
  // Every length and alignment of the eight-byte steps gives the same.
  unsigned char bytes[300];
  for (size_t i = 0; i < sizeof bytes; ++i) {
    bytes[i] = static_cast<unsigned char>(i * 131 + 7);
  }
  for (size_t start = 0; start < 9; ++start) {
    for (size_t size = 0; start + size <= sizeof bytes; size += 17) {
      ASSERT_EQ(crc32cUpdate(~0u, bytes + start, size, false),
                crc32cUpdate(~0u, bytes + start, size, true))
          << start << " " << size;
    }
  }
}

}  // namespace
