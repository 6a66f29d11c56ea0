#include "files/attribute_copy.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "files/access_check.h"

namespace {

constexpr char kAclName[] = "system.posix_acl_access";
constexpr char kAclPrefix[] = "system.posix_acl_";

// An attribute's value or a list of names: on the stack while small (the
// usual case, so that most edits allocate nothing), on the heap beyond.
class AttributeBuffer {
 public:
  unsigned char* data() { return heap_ ? heap_.get() : inline_; }
  size_t capacity() const { return capacity_; }
  bool grow(size_t size) {
    heap_.reset(new (std::nothrow) unsigned char[size]);
    capacity_ = heap_ ? size : sizeof inline_;
    return heap_ != nullptr;
  }

 private:
  unsigned char inline_[2048];
  std::unique_ptr<unsigned char[]> heap_;
  size_t capacity_ = sizeof inline_;
};

// Reads the value of the attribute `name` of `fd`, or with a null name the
// list of its attribute names, into `buffer`. Returns the size, or -1 with
// errno set (ENODATA for an attribute it does not have).
ssize_t readAttribute(int fd, const char* name, AttributeBuffer& buffer) {
  // The value may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = name != nullptr
                       ? fgetxattr(fd, name, buffer.data(), buffer.capacity())
                       : flistxattr(fd, reinterpret_cast<char*>(buffer.data()),
                                    buffer.capacity());
    if (size >= 0 || errno != ERANGE) {
      return size;
    }
    ssize_t needed = name != nullptr ? fgetxattr(fd, name, nullptr, 0)
                                     : flistxattr(fd, nullptr, 0);
    if (needed < 0) {
      return -1;
    }
    if (!buffer.grow(static_cast<size_t>(needed))) {
      errno = ENOMEM;
      return -1;
    }
  }
  errno = ERANGE;
  return -1;
}

// The errors of a change the process may not make, or the file system does
// not keep: not failures of the edit.
bool notPermitted(int error) {
  return error == EPERM || error == EACCES || error == EOPNOTSUPP ||
         error == EINVAL;
}

// The process's user and groups, the effective group among them.
class ProcessCredentials {
 public:
  bool read() {
    int count = getgroups(0, nullptr);
    if (count < 0) {
      return false;
    }
    groups_.reset(new (std::nothrow) gid_t[static_cast<size_t>(count) + 1]);
    if (!groups_) {
      errno = ENOMEM;
      return false;
    }
    count = getgroups(count, groups_.get());
    if (count < 0) {
      return false;
    }
    groups_[count] = getegid();
    credentials_ = Credentials{geteuid(), groups_.get(), count + 1};
    return true;
  }
  const Credentials& get() const { return credentials_; }

 private:
  std::unique_ptr<gid_t[]> groups_;
  Credentials credentials_;
};

}  // namespace

FileResult giveOwnerAndAcl(int originalFd, const struct stat& original,
                           int fd) {
  // Where the owner may not be given, the group alone may be.
  int ownerError = 0;
  int groupError = 0;
  if (fchown(fd, original.st_uid, original.st_gid) != 0) {
    ownerError = errno;
    if (!notPermitted(ownerError)) {
      return fileFailure(FileStep::kOwner, ownerError);
    }
    if (fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0) {
      groupError = errno;
      if (!notPermitted(groupError)) {
        return fileFailure(FileStep::kOwner, groupError);
      }
    }
  }
  AttributeBuffer acl;
  ssize_t aclSize = readAttribute(originalFd, kAclName, acl);
  if (aclSize < 0 && errno != ENODATA && errno != EOPNOTSUPP) {
    return fileFailure(FileStep::kReadAttributes, errno);
  }
  // Copied as it is stored, the ACL keeps every entry, the mask included.
  int aclError = 0;
  if (aclSize >= 0) {
    if (fsetxattr(fd, kAclName, acl.data(), static_cast<size_t>(aclSize), 0) !=
        0) {
      aclError = errno;
    }
  } else if (fremovexattr(fd, kAclName) != 0 && errno != ENODATA &&
             errno != EOPNOTSUPP) {
    aclError = errno;
  }
  if (ownerError == 0 && groupError == 0 && aclError == 0) {
    return {};
  }

  // Something could not be given: the new file as it will be, with the
  // original's permission bits, against the original.
  struct stat given;
  if (fstat(fd, &given) != 0) {
    return fileFailure(FileStep::kCreate, errno);
  }
  AttributeBuffer newAcl;
  ssize_t newAclSize = aclSize;
  const unsigned char* newAclData = aclSize >= 0 ? acl.data() : nullptr;
  if (aclError != 0) {
    newAclSize = readAttribute(fd, kAclName, newAcl);
    if (newAclSize < 0 && errno != ENODATA && errno != EOPNOTSUPP) {
      return fileFailure(FileStep::kReadAttributes, errno);
    }
    newAclData = newAclSize >= 0 ? newAcl.data() : nullptr;
  }
  ProcessCredentials self;
  if (!self.read()) {
    return fileFailure(FileStep::kReadAttributes, errno);
  }
  const mode_t mode = original.st_mode & 07777;
  FileAccess before{original.st_uid, original.st_gid, mode,
                    aclSize >= 0 ? acl.data() : nullptr,
                    aclSize >= 0 ? static_cast<size_t>(aclSize) : 0};
  FileAccess after{given.st_uid, given.st_gid, mode, newAclData,
                   newAclSize >= 0 ? static_cast<size_t>(newAclSize) : 0};
  if (!widensAccess(before, after, self.get())) {
    return {};
  }
  // The message names what, given, would have kept the access as it was.
  FileAccess ownerKept = after;
  ownerKept.owner = original.st_uid;
  FileAccess groupKept = after;
  groupKept.group = original.st_gid;
  FileAccess bothKept = ownerKept;
  bothKept.group = original.st_gid;
  const bool ownerLost = given.st_uid != original.st_uid;
  const bool groupLost = given.st_gid != original.st_gid;
  if (ownerLost && !widensAccess(before, ownerKept, self.get())) {
    return fileFailure(FileStep::kWiderOwner, ownerError);
  }
  if (groupLost && !widensAccess(before, groupKept, self.get())) {
    return fileFailure(FileStep::kWiderGroup,
                       groupError != 0 ? groupError : ownerError);
  }
  if ((ownerLost || groupLost) &&
      (aclError == 0 || !widensAccess(before, bothKept, self.get()))) {
    return fileFailure(ownerLost && groupLost ? FileStep::kWiderOwnerAndGroup
                       : ownerLost            ? FileStep::kWiderOwner
                                              : FileStep::kWiderGroup,
                       ownerError);
  }
  return fileFailure(FileStep::kWiderAcl, aclError);
}

FileResult copyAttributesAndMode(int originalFd, const struct stat& original,
                                 int fd) {
  AttributeBuffer names;
  ssize_t listSize = readAttribute(originalFd, nullptr, names);
  if (listSize < 0 && errno != EOPNOTSUPP) {
    return fileFailure(FileStep::kReadAttributes, errno);
  }
  const char* list = reinterpret_cast<const char*>(names.data());
  const char* end = list + (listSize > 0 ? listSize : 0);
  AttributeBuffer value;
  for (const char* name = list; name < end; name += std::strlen(name) + 1) {
    if (std::strncmp(name, kAclPrefix, sizeof kAclPrefix - 1) == 0) {
      continue;
    }
    ssize_t size = readAttribute(originalFd, name, value);
    if (size < 0) {
      // Gone since the list was read, or not readable by this process.
      if (errno == ENODATA || notPermitted(errno)) {
        continue;
      }
      return fileFailure(FileStep::kReadAttributes, errno);
    }
    if (fsetxattr(fd, name, value.data(), static_cast<size_t>(size), 0) != 0 &&
        !notPermitted(errno)) {
      return fileFailure(FileStep::kCopyAttribute, errno);
    }
  }
  // Last: a mode without write permission would refuse the attributes of
  // user.*, and the bits of the owner, mask and other entries of an ACL come
  // back with it.
  if (fchmod(fd, original.st_mode & 07777) != 0) {
    return fileFailure(FileStep::kMode, errno);
  }
  return {};
}
