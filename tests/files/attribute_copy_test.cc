#include "files/attribute_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/acl_value.h"
#include "support/temp_folder.h"

namespace {

constexpr char kAcl[] = "system.posix_acl_access";

// The value of attribute `name`, or "<none>".
std::string attribute(int fd, const char* name) {
  char value[4096];
  ssize_t size = fgetxattr(fd, name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<size_t>(size));
}

class AttributeCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "gives files to other users: run as root";
    }
    original_ = open(folder_.write("original", "old").c_str(), O_RDONLY);
    ASSERT_GE(original_, 0);
  }
  void TearDown() override {
    if (original_ >= 0) {
      close(original_);
    }
  }

  // A new file beside the original, as an edit makes it.
  int newFile() {
    int fd = open(folder_.path("").c_str(), O_TMPFILE | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    return fd;
  }

  struct stat originalStatus() {
    struct stat info;
    EXPECT_EQ(fstat(original_, &info), 0);
    return info;
  }

  TempFolder folder_;
  int original_ = -1;
};

TEST_F(AttributeCopyTest, EverythingIsCopiedAndTheModeComesLast) {
  ASSERT_EQ(fchown(original_, 65534, 100), 0);
  ASSERT_EQ(fchmod(original_, 02750), 0);
  const std::vector<unsigned char> acl = aclValue({{ACL_USER_OBJ, 7, kNoId},
                                                   {ACL_USER, 6, 0},
                                                   {ACL_GROUP_OBJ, 5, kNoId},
                                                   {ACL_MASK, 7, kNoId},
                                                   {ACL_OTHER, 0, kNoId}});
  ASSERT_EQ(fsetxattr(original_, kAcl, acl.data(), acl.size(), 0), 0);
  ASSERT_EQ(fsetxattr(original_, "user.origin", "notes", 5, 0), 0);
  ASSERT_EQ(fsetxattr(original_, "trusted.tag", "t", 1, 0), 0);
  int fd = newFile();
  ASSERT_TRUE(giveOwnerAndAcl(original_, originalStatus(), fd).ok());
  // The bits of the original wait for the end, its ACL is there already.
  EXPECT_EQ(attribute(fd, kAcl).size(), acl.size());
  EXPECT_EQ(attribute(fd, "user.origin"), "<none>");
  ASSERT_TRUE(copyAttributesAndMode(original_, originalStatus(), fd).ok());
  struct stat given;
  ASSERT_EQ(fstat(fd, &given), 0);
  // The ACL's mask is the mode's group bits: rwx.
  EXPECT_EQ(given.st_mode & 07777, 02770u);
  EXPECT_EQ(given.st_mode, originalStatus().st_mode);
  EXPECT_EQ(given.st_uid, 65534u);
  EXPECT_EQ(given.st_gid, 100u);
  for (const char* name : {kAcl, "user.origin", "trusted.tag"}) {
    EXPECT_EQ(attribute(fd, name), attribute(original_, name)) << name;
  }
  close(fd);
}

TEST_F(AttributeCopyTest, AnAclInheritedFromTheFolderIsRemoved) {
  // The folder got a default ACL after the original was made: the new file
  // inherits it, the original has none.
  const std::vector<unsigned char> inherited =
      aclValue({{ACL_USER_OBJ, 7, kNoId},
                {ACL_USER, 7, 1000},
                {ACL_GROUP_OBJ, 5, kNoId},
                {ACL_MASK, 7, kNoId},
                {ACL_OTHER, 5, kNoId}});
  ASSERT_EQ(setxattr(folder_.path("").c_str(), "system.posix_acl_default",
                     inherited.data(), inherited.size(), 0),
            0);
  int fd = newFile();
  ASSERT_NE(attribute(fd, kAcl), "<none>");
  ASSERT_TRUE(giveOwnerAndAcl(original_, originalStatus(), fd).ok());
  EXPECT_EQ(attribute(fd, kAcl), "<none>");
  close(fd);
}

}  // namespace
