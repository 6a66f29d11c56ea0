// The value of a system.posix_acl_access attribute as the kernel stores it,
// for the tests that hand the files module an ACL or set one on a file.

#ifndef SUPPORT_ACL_VALUE_H_
#define SUPPORT_ACL_VALUE_H_

#include <cstdint>
#include <vector>

// The id of the entries that name no user or group: the owner, the owning
// group, the mask and the others.
constexpr uint32_t kNoId = 0xFFFFFFFF;

struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

// The header of `version`, then the tag, permission bits and id of each
// entry, little-endian.
inline std::vector<unsigned char> aclValue(const std::vector<AclEntry>& entries,
                                           uint32_t version = 2) {
  std::vector<unsigned char> bytes;
  auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
  };
  put(version, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return bytes;
}

#endif  // SUPPORT_ACL_VALUE_H_
