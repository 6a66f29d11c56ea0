#include "driver/elf_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/elf_image.h"

namespace {

TEST(ElfLayoutTest, ListsTheLoadableSegmentsInOrder) {
  std::vector<unsigned char> image = elfImage(8192, {{PT_PHDR, 64, 112},
                                                     {PT_LOAD, 0, 1000},
                                                     {PT_NOTE, 500, 20},
                                                     {PT_LOAD, 4096, 2000},
                                                     {PT_LOAD, 6096, 0}});
  ElfLayout layout;
  ASSERT_TRUE(readElfLayout(image.data(), image.size(), &layout));
  ASSERT_EQ(layout.segmentCount, 3);
  EXPECT_EQ(layout.segments[0].begin, 0u);
  EXPECT_EQ(layout.segments[0].end, 1000u);
  EXPECT_EQ(layout.segments[1].begin, 4096u);
  EXPECT_EQ(layout.segments[1].end, 6096u);
  EXPECT_EQ(layout.segments[2].begin, layout.segments[2].end);
}

TEST(ElfLayoutTest, StripFieldsAreTheSectionHeaderFieldsOfTheHeader) {
  std::vector<unsigned char> image = elfImage(4096, {{PT_LOAD, 0, 4096}});
  ElfLayout layout;
  ASSERT_TRUE(readElfLayout(image.data(), image.size(), &layout));
  EXPECT_EQ(layout.stripFields[0].begin, kShoffOffset);
  EXPECT_EQ(layout.stripFields[0].end, kShoffOffset + 8);
  EXPECT_EQ(layout.stripFields[1].begin, kShnumOffset);
  EXPECT_EQ(layout.stripFields[1].end, kShnumOffset + 2);
  EXPECT_EQ(layout.stripFields[2].begin, kShstrndxOffset);
  EXPECT_EQ(layout.stripFields[2].end, kShstrndxOffset + 2);
}

TEST(ElfLayoutTest, MalformedImagesHaveNoLayout) {
  struct Row {
    const char* name;
    std::vector<TestSegment> segments;
    size_t byteOffset;  // a byte set to `value`, or 0 for none
    unsigned char value;
    size_t fileSize;  // the image cut to this size, or 0 for the whole
  };
  const std::vector<Row> rows = {
      {"no loadable segment", {{PT_NOTE, 0, 10}}, 0, 0, 0},
      {"segment past the end", {{PT_LOAD, 4000, 97}}, 0, 0, 0},
      {"segment offset past the end", {{PT_LOAD, 5000, 0}}, 0, 0, 0},
      {"segment size that wraps around", {{PT_LOAD, 100, ~0ull - 50}}, 0, 0, 0},
      {"wrong magic", {{PT_LOAD, 0, 10}}, 1, 'X', 0},
      {"unknown class", {{PT_LOAD, 0, 10}}, EI_CLASS, 7, 0},
      {"foreign byte order", {{PT_LOAD, 0, 10}}, EI_DATA, ELFDATA2MSB, 0},
      {"unknown version", {{PT_LOAD, 0, 10}}, EI_VERSION, 2, 0},
      {"program header size", {{PT_LOAD, 0, 10}}, 54, 55, 0},
      {"program headers past the end", {{PT_LOAD, 0, 10}}, 0, 0, 100},
      {"shorter than the header", {{PT_LOAD, 0, 10}}, 0, 0, 40},
      {"shorter than the identification", {{PT_LOAD, 0, 10}}, 0, 0, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> image = elfImage(4096, row.segments);
    if (row.byteOffset != 0) {
      image[row.byteOffset] = row.value;
    }
    size_t size = row.fileSize != 0 ? row.fileSize : image.size();
    ElfLayout layout;
    EXPECT_FALSE(readElfLayout(image.data(), size, &layout));
  }
}

TEST(ElfLayoutTest, MoreSegmentsThanItKeepsHaveNoLayout) {
  std::vector<TestSegment> segments(kMaxLoadSegments + 1,
                                    TestSegment{PT_LOAD, 0, 100});
  std::vector<unsigned char> image = elfImage(4096, segments);
  ElfLayout layout;
  EXPECT_FALSE(readElfLayout(image.data(), image.size(), &layout));
  segments.pop_back();
  image = elfImage(4096, segments);
  EXPECT_TRUE(readElfLayout(image.data(), image.size(), &layout));
}

}  // namespace
