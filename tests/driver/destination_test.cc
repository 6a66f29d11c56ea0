#include "driver/destination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/temp_folder.h"

namespace {

struct stat statusOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

TEST(DestinationTest, AnotherFileIsOpenedForWritingAloneAndTruncated) {
  TempFolder folder;
  std::string source = folder.write("source", "abc");
  std::string dest = folder.write("dest", "an older destination");
  int fd = openDestination(dest.c_str(), statusOf(source));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_WRONLY);
  EXPECT_EQ(folder.read("dest"), "");
  EXPECT_TRUE(closeDestination(fd));
}

TEST(DestinationTest, AMissingFileIsCreated) {
  TempFolder folder;
  std::string source = folder.write("source", "abc");
  int fd = openDestination(folder.path("new").c_str(), statusOf(source));
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(closeDestination(fd));
  EXPECT_EQ(folder.read("new"), "");
}

TEST(DestinationDeathTest, RefusalsEndTheRunBeforeAnyTruncation) {
  TempFolder folder;
  std::string source = folder.write("source", "abc");
  std::string out = folder.write("out", "kept");
  EXPECT_EXIT(
      {
        int fd = open(out.c_str(), O_WRONLY | O_APPEND);
        dup2(fd, STDOUT_FILENO);
        openDestination(out.c_str(), statusOf(source));
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(folder.read("out"),
            "kept\n\nERROR: destination and standard output are the same file "
            "in main\n");
  EXPECT_EXIT(
      {
        int fd = open(source.c_str(), O_RDONLY);
        dup2(fd, STDIN_FILENO);
        openDestination("/dev/stdin", statusOf(source));
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(folder.read("source"), "abc");
  // The source under its own name: the run edits it in place before it gets
  // here, so openDestination never truncates it.
  EXPECT_EXIT(
      {
        openDestination(source.c_str(), statusOf(source));
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(folder.read("source"), "abc");
}

}  // namespace
