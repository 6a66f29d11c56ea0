#include "files/file_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/temp_folder.h"

namespace {

// The folder's status: which folder the location opened.
struct stat folderOf(const FileLocation& location) {
  struct stat info;
  EXPECT_EQ(fstat(location.directoryFd, &info), 0);
  return info;
}

TEST(FileLocationTest, TheFolderAndNameOfTheFileALinkLeadsTo) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.path("sub").c_str(), 0755), 0);
  folder.write("sub/file", "x");
  ASSERT_EQ(symlink("sub/file", folder.path("down").c_str()), 0);
  ASSERT_EQ(symlink("../down", folder.path("sub/up").c_str()), 0);
  struct Row {
    const char* name;
    std::string path;
    std::string folder;
    const char* file;
  };
  const Row rows[] = {
      {"a file", folder.path("sub/file"), folder.path("sub"), "file"},
      {"a link down", folder.path("down"), folder.path("sub"), "file"},
      {"a link up to a link down", folder.path("sub/up"), folder.path("sub"),
       "file"},
      {"a name in the root", "/tmp", "/", "tmp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileLocation location;
    struct stat info;
    ASSERT_TRUE(locateFile(row.path.c_str(), &location, &info).ok());
    EXPECT_STREQ(location.name, row.file);
    struct stat expected;
    ASSERT_EQ(stat(row.folder.c_str(), &expected), 0);
    EXPECT_EQ(folderOf(location).st_ino, expected.st_ino);
    EXPECT_FALSE(S_ISLNK(info.st_mode));
    close(location.directoryFd);
  }
}

}  // namespace
