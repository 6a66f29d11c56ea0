// The check that an in-place edit does not open a file wider than it was: when
// the new file cannot get the original's owner, group or ACL, it replaces the
// original only if no user or group could do more with it than with the
// original. Pure: the two files are described, not opened.

#ifndef FILES_ACCESS_CHECK_H_
#define FILES_ACCESS_CHECK_H_

#include <sys/types.h>

#include <cstddef>

// A file's access as the kernel decides it: its owner, group and mode (the
// permission and set-ID bits), and its POSIX ACL as stored in the
// system.posix_acl_access extended attribute (null and 0 when it has none).
// With an ACL, the mode's owner, group and other bits are the ACL's owner,
// mask and other entries, as the kernel keeps them.
struct FileAccess {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  const unsigned char* acl = nullptr;
  size_t aclSize = 0;
};

// The process that edits: its user and every group it is in, the effective
// one included. Its access to the original is known exactly, that of other
// users only through their entries and the lowest their groups may give.
struct Credentials {
  uid_t user = 0;
  const gid_t* groups = nullptr;
  int groupCount = 0;
};

// True when `result` would let some user or group read, write or execute what
// `original` did not let them, or would run as another user or group than the
// original (set-user-ID or set-group-ID with another owner or group), or when
// either ACL cannot be read. Users whose groups are not known are judged by
// the least their groups may have been given.
bool widensAccess(const FileAccess& original, const FileAccess& result,
                  const Credentials& self);

#endif  // FILES_ACCESS_CHECK_H_
