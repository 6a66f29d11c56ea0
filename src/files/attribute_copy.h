// What the new file of an in-place edit takes from the original, in two
// steps: the owner, group and ACL when it is made (where one cannot be given,
// the edit goes on only if the new file would be no more open than the
// original, files/access_check.h), and the extended attributes and the
// permission bits once its content is written, since a write takes away file
// capabilities and, without CAP_FSETID, the set-ID bits.

#ifndef FILES_ATTRIBUTE_COPY_H_
#define FILES_ATTRIBUTE_COPY_H_

#include <sys/stat.h>

#include "files/file_result.h"

// Gives the new file `fd` the owner, group and POSIX ACL of the original
// (`originalFd`, status `original`) as far as the process may (an ACL the new
// file inherited from its directory is removed when the original has none).
// Fails with kOwner or kReadAttributes when a call fails for another reason
// than a lack of privilege, and with kWiderOwner, kWiderGroup or kWiderAcl
// when what could not be given would leave the new file more open.
FileResult giveOwnerAndAcl(int originalFd, const struct stat& original, int fd);

// Copies to `fd` the original's extended attributes that the process may set
// (those it may not, such as trusted.* or security.capability without the
// privilege, are left out; the ACL was given already), and then its
// permission bits, set-ID bits included. Fails with kReadAttributes,
// kCopyAttribute or kMode.
FileResult copyAttributesAndMode(int originalFd, const struct stat& original,
                                 int fd);

#endif  // FILES_ATTRIBUTE_COPY_H_
