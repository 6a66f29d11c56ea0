#include "files/access_check.h"

#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "support/acl_value.h"

namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kUsers = 100;

// A file as the check sees it; `acl` empty for none.
struct File {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::vector<unsigned char> acl;

  FileAccess access() const {
    return FileAccess{owner, group, mode, acl.empty() ? nullptr : acl.data(),
                      acl.size()};
  }
};

// nobody may read and write, the group nothing, the mask rw-: what a lost
// ACL does wrong is give the group the mask's bits.
const std::vector<AclEntry> kNamedNobody = {{ACL_USER_OBJ, 6, kNoId},
                                            {ACL_USER, 6, kNobody},
                                            {ACL_GROUP_OBJ, 0, kNoId},
                                            {ACL_MASK, 6, kNoId},
                                            {ACL_OTHER, 0, kNoId}};
const std::vector<AclEntry> kNarrowMask = {{ACL_USER_OBJ, 6, kNoId},
                                           {ACL_USER, 4, kNobody},
                                           {ACL_GROUP_OBJ, 4, kNoId},
                                           {ACL_MASK, 4, kNoId},
                                           {ACL_OTHER, 0, kNoId}};
const std::vector<AclEntry> kNamedOther = {{ACL_USER_OBJ, 6, kNoId},
                                           {ACL_USER, 6, 1000},
                                           {ACL_GROUP_OBJ, 4, kNoId},
                                           {ACL_MASK, 6, kNoId},
                                           {ACL_OTHER, 0, kNoId}};

TEST(AccessCheckTest, WiderAccessIsFound) {
  const gid_t nobodysGroups[] = {kNogroup};
  const gid_t usersToo[] = {kNogroup, kUsers};
  const Credentials nobody{kNobody, nobodysGroups, 1};
  const Credentials nobodyInUsers{kNobody, usersToo, 2};
  struct Row {
    const char* name;
    File original;
    File result;
    Credentials self;
    bool wider;
  };
  const Row rows[] = {
      {"the same file",
       {kRoot, kUsers, 0640, {}},
       {kRoot, kUsers, 0640, {}},
       nobody,
       false},
      {"root's 0644 owned by nobody, who could only read it",
       {kRoot, kRoot, 0644, {}},
       {kNobody, kNogroup, 0644, {}},
       nobody,
       true},
      {"root's 0666 owned by nobody, who could write it already",
       {kRoot, kRoot, 0666, {}},
       {kNobody, kNogroup, 0666, {}},
       nobody,
       false},
      {"the process's own write access through its group",
       {kRoot, kUsers, 0664, {}},
       {kNobody, kUsers, 0664, {}},
       nobodyInUsers,
       false},
      {"another group given the group bits",
       {kNobody, kRoot, 0640, {}},
       {kNobody, kNogroup, 0640, {}},
       nobody,
       true},
      {"another group, groups and others alike",
       {kNobody, kRoot, 0644, {}},
       {kNobody, kNogroup, 0644, {}},
       nobody,
       false},
      {"the old group's members fall to others, who may read",
       {kNobody, kRoot, 0604, {}},
       {kNobody, kNogroup, 0604, {}},
       nobody,
       true},
      {"the old owner falls to others, who may more than the owner",
       {kRoot, kRoot, 0046, {}},
       {kNobody, kNogroup, 0046, {}},
       nobody,
       true},
      {"set-user-ID, running as another owner",
       {kRoot, kRoot, 04777, {}},
       {kNobody, kNogroup, 04777, {}},
       nobody,
       true},
      {"set-group-ID, running as another group",
       {kRoot, kUsers, 02777, {}},
       {kRoot, kNogroup, 02777, {}},
       nobody,
       true},
      {"the ACL lost: the mask becomes the group's bits",
       {kRoot, kUsers, 0660, aclValue(kNamedNobody)},
       {kRoot, kUsers, 0660, {}},
       nobody,
       true},
      {"the ACL lost, its mask no wider than the group",
       {kRoot, kUsers, 0640, aclValue(kNarrowMask)},
       {kRoot, kUsers, 0640, {}},
       nobody,
       false},
      {"the ACL kept, the owner and group lost: the old group's members lose",
       {kRoot, kRoot, 0660, aclValue(kNamedNobody)},
       {kNobody, kNogroup, 0660, aclValue(kNamedNobody)},
       nobody,
       false},
      {"an ACL inherited by the new file names another user",
       {kRoot, kRoot, 0640, {}},
       {kRoot, kRoot, 0640, aclValue(kNamedOther)},
       nobody,
       true},
      {"an ACL that is not the kernel's is judged wider",
       {kRoot, kRoot, 0640, aclValue(kNarrowMask, 1)},
       {kRoot, kRoot, 0640, aclValue(kNarrowMask, 1)},
       nobody,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        widensAccess(row.original.access(), row.result.access(), row.self),
        row.wider);
  }
}

}  // namespace
