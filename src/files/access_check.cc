#include "files/access_check.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>

#include <cstdint>

namespace {

constexpr size_t kHeaderSize = sizeof(posix_acl_xattr_header);
constexpr size_t kEntrySize = sizeof(posix_acl_xattr_entry);

uint32_t littleEndian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// A file's access in the terms of the kernel's check: the owner's bits, the
// named users' and the groups' entries under the mask, and the other bits.
// Without an ACL the mode alone gives them, with no mask.
class AccessModel {
 public:
  // False when the ACL is not one the kernel stores.
  bool describe(const FileAccess& file) {
    file_ = file;
    mask_ = 7;
    groupBits_ = (file.mode >> 3) & 7;
    if (file.acl == nullptr) {
      return true;
    }
    if (file.aclSize < kHeaderSize ||
        (file.aclSize - kHeaderSize) % kEntrySize != 0 ||
        littleEndian(file.acl, 4) != POSIX_ACL_XATTR_VERSION) {
      return false;
    }
    entries_ = file.acl + kHeaderSize;
    count_ = (file.aclSize - kHeaderSize) / kEntrySize;
    bool hasGroup = false;
    bool hasMask = false;
    unsigned groupEntry = 0;
    for (size_t i = 0; i < count_; ++i) {
      if (tag(i) == ACL_GROUP_OBJ) {
        hasGroup = true;
        groupEntry = perm(i);
      } else if (tag(i) == ACL_MASK) {
        hasMask = true;
      }
    }
    if (!hasGroup) {
      return false;
    }
    // With a mask, the mode's group bits are the mask; without one they are
    // the owning group's entry.
    if (hasMask) {
      mask_ = (file.mode >> 3) & 7;
      groupBits_ = groupEntry;
    }
    return true;
  }

  unsigned other() const { return file_.mode & 7; }

  // The bits of `user`'s own entry: the owner's, or a named user's under the
  // mask; -1 when the user has none and falls to the groups and others.
  int userEntry(uid_t user) const {
    if (user == file_.owner) {
      return (file_.mode >> 6) & 7;
    }
    for (size_t i = 0; i < count_; ++i) {
      if (tag(i) == ACL_USER && id(i) == user) {
        return static_cast<int>(perm(i) & mask_);
      }
    }
    return -1;
  }

  // The bits the entries of `group` give its members under the mask; -1 when
  // it has none.
  int groupEntry(gid_t group) const {
    int bits = -1;
    if (group == file_.group) {
      bits = static_cast<int>(groupBits_ & mask_);
    }
    for (size_t i = 0; i < count_; ++i) {
      if (tag(i) == ACL_GROUP && id(i) == group) {
        bits = (bits < 0 ? 0 : bits) | static_cast<int>(perm(i) & mask_);
      }
    }
    return bits;
  }

  // The least and the most a user without an entry of their own may have:
  // their groups may match any of the group entries, or none.
  unsigned lowestWithoutEntry() const {
    unsigned bits = other();
    forEachGroup([&](gid_t group) { bits &= groupEntry(group); });
    return bits;
  }
  unsigned highestWithoutEntry() const {
    unsigned bits = other();
    forEachGroup([&](gid_t group) { bits |= groupEntry(group); });
    return bits;
  }

  // What the process gets, its groups being known.
  unsigned accessOf(const Credentials& self) const {
    int own = userEntry(self.user);
    if (own >= 0) {
      return static_cast<unsigned>(own);
    }
    int matched = -1;
    for (int i = 0; i < self.groupCount; ++i) {
      int bits = groupEntry(self.groups[i]);
      if (bits >= 0) {
        matched = (matched < 0 ? 0 : matched) | bits;
      }
    }
    return matched >= 0 ? static_cast<unsigned>(matched) : other();
  }

  // Calls `visit` with the owner and each named user.
  template <typename Visit>
  void forEachUser(Visit visit) const {
    visit(file_.owner);
    for (size_t i = 0; i < count_; ++i) {
      if (tag(i) == ACL_USER) {
        visit(static_cast<uid_t>(id(i)));
      }
    }
  }

  // Calls `visit` with the owning group and each named group.
  template <typename Visit>
  void forEachGroup(Visit visit) const {
    visit(file_.group);
    for (size_t i = 0; i < count_; ++i) {
      if (tag(i) == ACL_GROUP) {
        visit(static_cast<gid_t>(id(i)));
      }
    }
  }

 private:
  unsigned tag(size_t i) const {
    return littleEndian(entries_ + i * kEntrySize, 2);
  }
  unsigned perm(size_t i) const {
    return littleEndian(entries_ + i * kEntrySize + 2, 2) & 7;
  }
  uint32_t id(size_t i) const {
    return littleEndian(entries_ + i * kEntrySize + 4, 4);
  }

  FileAccess file_;
  const unsigned char* entries_ = nullptr;
  size_t count_ = 0;
  unsigned mask_ = 7;
  unsigned groupBits_ = 0;
};

bool beyond(unsigned bits, unsigned allowed) {
  return (bits & ~allowed) != 0;
}

}  // namespace

bool widensAccess(const FileAccess& original, const FileAccess& result,
                  const Credentials& self) {
  AccessModel before;
  AccessModel after;
  if (!before.describe(original) || !after.describe(result)) {
    return true;
  }
  if (((original.mode & S_ISUID) != 0 && result.owner != original.owner) ||
      ((original.mode & S_ISGID) != 0 && result.group != original.group)) {
    return true;
  }
  bool wider = false;
  // A user with an entry of their own in the new file: at most what the
  // original gave them.
  after.forEachUser([&](uid_t user) {
    int had = before.userEntry(user);
    unsigned least = had >= 0            ? static_cast<unsigned>(had)
                     : user == self.user ? before.accessOf(self)
                                         : before.lowestWithoutEntry();
    wider =
        wider || beyond(static_cast<unsigned>(after.userEntry(user)), least);
  });
  // A user who had an entry of their own and has none now falls to the groups
  // and others of the new file.
  before.forEachUser([&](uid_t user) {
    if (after.userEntry(user) >= 0) {
      return;
    }
    unsigned most =
        user == self.user ? after.accessOf(self) : after.highestWithoutEntry();
    wider =
        wider || beyond(most, static_cast<unsigned>(before.userEntry(user)));
  });
  // The members of a group with an entry in the new file, by the least they
  // had.
  after.forEachGroup([&](gid_t group) {
    int had = before.groupEntry(group);
    unsigned least =
        had >= 0 ? static_cast<unsigned>(had) : before.lowestWithoutEntry();
    wider =
        wider || beyond(static_cast<unsigned>(after.groupEntry(group)), least);
  });
  // Those who match no entry of the new file matched none of the original's
  // either, or one of the groups it no longer names.
  unsigned others = before.other();
  before.forEachGroup([&](gid_t group) {
    if (after.groupEntry(group) < 0) {
      others &= static_cast<unsigned>(before.groupEntry(group));
    }
  });
  return wider || beyond(after.other(), others);
}
