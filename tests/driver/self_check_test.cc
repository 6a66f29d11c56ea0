#include "driver/self_check.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" volatile unsigned char strrepStampField[];

namespace {

// A fake executable image: filler bytes with the stamp field copied in at
// `offset`.
std::vector<unsigned char> imageWithField(size_t size, size_t offset) {
  std::vector<unsigned char> image(size);
  for (size_t i = 0; i < size; ++i) {
    image[i] = static_cast<unsigned char>(i * 131 + 7);
  }
  for (size_t i = 0; i < kStampFieldSize; ++i) {
    image[offset + i] = i < kStampMarkerSize ? strrepStampField[i] : 0;
  }
  return image;
}

TEST(SelfCheckTest, FindsTheOneField) {
  std::vector<unsigned char> image = imageWithField(4096, 1000);
  EXPECT_EQ(findStampField(image.data(), image.size()), 1000);
}

TEST(SelfCheckTest, NoFieldOrTwoFieldsGiveMinusOne) {
  std::vector<unsigned char> none(4096, 0x55);
  EXPECT_EQ(findStampField(none.data(), none.size()), -1);
  std::vector<unsigned char> two = imageWithField(4096, 100);
  std::vector<unsigned char> second = imageWithField(4096, 3000);
  std::copy(second.begin() + 3000, second.begin() + 3000 + kStampFieldSize,
            two.begin() + 3000);
  EXPECT_EQ(findStampField(two.data(), two.size()), -1);
}

TEST(SelfCheckTest, ChecksumIgnoresItsOwnSlotAndSeesEveryOtherByte) {
  std::vector<unsigned char> image = imageWithField(2048, 512);
  uint64_t sum = imageChecksum(image.data(), image.size(), 512);
  storeChecksum(image.data(), 512, sum);
  EXPECT_EQ(storedChecksum(image.data(), 512), sum);
  EXPECT_EQ(imageChecksum(image.data(), image.size(), 512), sum);
  for (size_t i = 0; i < image.size(); ++i) {
    if (i >= 512 + kStampMarkerSize && i < 512 + kStampFieldSize) {
      continue;
    }
    image[i] ^= 0x01;
    ASSERT_NE(imageChecksum(image.data(), image.size(), 512), sum)
        << "byte " << i;
    image[i] ^= 0x01;
  }
}

TEST(SelfCheckTest, MissingFileIsUnreadable) {
  EXPECT_EQ(checkExecutable("/nonexistent/strrep"),
            SelfCheckResult::kUnreadable);
}

}  // namespace
