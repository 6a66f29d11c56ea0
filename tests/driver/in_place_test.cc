#include "driver/in_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/temp_folder.h"

namespace {

struct stat statusOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

void writeAll(int fd, const char* text) {
  ASSERT_EQ(write(fd, text, std::strlen(text)),
            static_cast<ssize_t>(std::strlen(text)));
}

TEST(InPlaceTest, NamesThroughProcAreTold) {
  TempFolder folder;
  std::string file = folder.write("file", "x");
  ASSERT_EQ(symlink("file", folder.path("link").c_str()), 0);
  ASSERT_EQ(symlink("link", folder.path("link to link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/stdin", folder.path("to stdin").c_str()), 0);
  ASSERT_EQ(symlink("to stdin", folder.path("to to stdin").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self", folder.path("proc dir").c_str()), 0);
  struct Row {
    const char* name;
    std::string path;
    bool expected;
  };
  const Row rows[] = {
      {"a file under /proc", "/proc/self/status", true},
      {"/dev/stdin", "/dev/stdin", true},
      {"/dev/fd/0", "/dev/fd/0", true},
      {"a link to /dev/stdin", folder.path("to stdin"), true},
      {"a relative link to that link", folder.path("to to stdin"), true},
      {"a folder link into /proc", folder.path("proc dir") + "/status", true},
      {"a plain file", file, false},
      {"a relative link to it", folder.path("link"), false},
      {"a link to that link", folder.path("link to link"), false},
      {"a missing name", folder.path("missing"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reachedThroughProc(row.path.c_str()), row.expected);
  }
}

TEST(InPlaceTest, ACompleteNewFileReplacesTheOriginal) {
  TempFolder folder;
  std::string file = folder.write("file", "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  struct stat original = statusOf(file);
  int fd = openReplacementFile(file.c_str(), original);
  ASSERT_GE(fd, 0);
  std::string newName = replacementFileName();
  EXPECT_EQ(newName.rfind(".strrep-", 0), 0u) << newName;
  EXPECT_EQ(folder.listing(), newName + " file");
  EXPECT_EQ(statusOf(folder.path(newName)).st_mode & 07777, 0640u);
  writeAll(fd, "new");
  EXPECT_EQ(folder.read("file"), "old");
  EXPECT_TRUE(finishReplacementFile(fd, true));
  EXPECT_EQ(folder.read("file"), "new");
  EXPECT_EQ(folder.listing(), "file");
  EXPECT_EQ(statusOf(file).st_mode & 07777, 0640u);
  EXPECT_STREQ(replacementFileName(), "");
}

TEST(InPlaceTest, AnIncompleteNewFileIsRemoved) {
  TempFolder folder;
  std::string file = folder.write("file", "old");
  int fd = openReplacementFile(file.c_str(), statusOf(file));
  ASSERT_GE(fd, 0);
  writeAll(fd, "partial");
  EXPECT_TRUE(finishReplacementFile(fd, false));
  EXPECT_EQ(folder.read("file"), "old");
  EXPECT_EQ(folder.listing(), "file");
}

TEST(InPlaceTest, ALinkGetsItsTargetEditedAndStaysALink) {
  TempFolder folder;
  folder.write("target", "old");
  std::string link = folder.path("link");
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  int fd = openReplacementFile(link.c_str(), statusOf(link));
  ASSERT_GE(fd, 0);
  writeAll(fd, "new");
  EXPECT_TRUE(finishReplacementFile(fd, true));
  EXPECT_EQ(folder.read("target"), "new");
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(InPlaceTest, NoNewFileForAnotherFileOrAMissingOne) {
  TempFolder folder;
  std::string file = folder.write("file", "old");
  std::string other = folder.write("other", "x");
  EXPECT_EQ(openReplacementFile(file.c_str(), statusOf(other)), -1);
  EXPECT_EQ(openReplacementFile(folder.path("missing").c_str(), statusOf(file)),
            -1);
  EXPECT_EQ(folder.listing(), "file other");
}

}  // namespace
