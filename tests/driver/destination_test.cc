#include "driver/destination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/reporters.h"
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
  bool emptyFile = false;
  int fd = openDestination(dest.c_str(), statusOf(source), false, &emptyFile);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(emptyFile);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_WRONLY);
  EXPECT_EQ(folder.read("dest"), "");
  EXPECT_TRUE(closeDestination(fd));
}

TEST(DestinationTest, AMissingFileIsCreated) {
  TempFolder folder;
  std::string source = folder.write("source", "abc");
  bool emptyFile = false;
  int fd = openDestination(folder.path("new").c_str(), statusOf(source), false,
                           &emptyFile);
  EXPECT_TRUE(emptyFile);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(closeDestination(fd));
  EXPECT_EQ(folder.read("new"), "");
}

TEST(DestinationTest, StandardOutputIsWrittenFromWhereItStands) {
  TempFolder folder;
  std::string source = folder.write("source", "abc");
  std::string out = folder.write("out", "kept ");
  const int saved = dup(STDOUT_FILENO);
  const int appending = open(out.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(dup2(appending, STDOUT_FILENO), 0);
  close(appending);
  for (const bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "/dev/stdout" : "standard output");
    bool emptyFile = true;
    int fd = openDestination(byName ? "/dev/stdout" : out.c_str(),
                             statusOf(source), !byName, &emptyFile);
    // Written from where it stands: no holes are left in it.
    EXPECT_FALSE(emptyFile);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fd, STDOUT_FILENO);
    ASSERT_EQ(write(fd, "xyz", 3), 3);
    EXPECT_TRUE(closeDestination(fd));
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(folder.read("out"), "kept xyzxyz");
}

// As main's hooks print when standard output carries the data.
void printToStandardError(const char* format, const char* first,
                          const char* second, const char* third) {
  std::fprintf(stderr, format, first, second, third);
}

TEST(DestinationDeathTest, RefusalsEndTheRunBeforeAnyTruncation) {
  TempFolder folder;
  std::string source = folder.write("source", "abc");
  for (const bool standardOutput : {false, true}) {
    SCOPED_TRACE(standardOutput ? "standard output" : "/dev/stdin");
    EXPECT_EXIT(
        {
          installReportHooks(ReportHooks{printToStandardError, nullptr});
          int fd = open(source.c_str(), O_RDWR);
          dup2(fd, STDIN_FILENO);
          dup2(fd, STDOUT_FILENO);
          bool emptyFile = false;
          openDestination("/dev/stdin", statusOf(source), standardOutput,
                          &emptyFile);
          std::exit(0);
        },
        testing::ExitedWithCode(1), "source and destination are the same");
    EXPECT_EQ(folder.read("source"), "abc");
  }
}

}  // namespace
