// What the steps of an in-place edit return: the step that failed and the
// errno of the call that failed in it. Nothing in src/files prints or exits;
// the caller words the message.

#ifndef FILES_FILE_RESULT_H_
#define FILES_FILE_RESULT_H_

#include <cstddef>

enum class FileStep {
  kNone,           // nothing failed
  kOpenDirectory,  // opening the directory of the file or of a link's target
  kFollow,         // reading a symbolic link, too many of them, a name too long
  kOpen,           // finding the file or opening it for reading
  kLock,           // taking the lock on the file
  kCreate,         // making the new file
  kOwner,          // giving the new file its owner, for a reason other than
                   // the process not being allowed to
  kReadAttributes,  // reading the original's ACL or extended attributes
  kWiderOwner,      // the owner cannot be given, and the new file would give
                    // wider access than the original
  kWiderGroup,      // the same for the group
  kWiderOwnerAndGroup,  // the same for the owner and the group, which only
                        // together would keep the access as it was
  kWiderAcl,            // the same for the ACL
  kCopyAttribute,       // setting an extended attribute on the new file
  kMode,                // setting the new file's permission bits
  kSync,                // syncing the new file
  kLink,                // giving the unnamed new file its temporary name
  kClose,               // closing the new file
  kChanged,             // the name no longer names the file read, as it was
  kRename,              // renaming the new file over the original
};

struct FileResult {
  FileStep step = FileStep::kNone;
  // errno of the call that failed; for a wider-access step, that of the call
  // that could not give the owner, group or ACL; 0 where no call failed.
  int error = 0;

  bool ok() const { return step == FileStep::kNone; }
};

inline FileResult fileFailure(FileStep step, int error) {
  return FileResult{step, error};
}

// The reason a failure gives, for the caller's message: the text of its
// errno, or for an owner, group or ACL that cannot be kept, what keeping it
// would have done. Written into `text`, which it returns.
const char* fileFailureReason(const FileResult& result, char* text,
                              size_t size);

#endif  // FILES_FILE_RESULT_H_
