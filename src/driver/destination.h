// The destination of the replacement phase: the named file opened for writing
// alone (nothing reads it back, so a pipe's reader going away ends the run and
// a write-only file will do), or, when it is the source itself, a new file
// that replaces the source once it is complete (driver/in_place.h).

#ifndef DRIVER_DESTINATION_H_
#define DRIVER_DESTINATION_H_

#include <sys/stat.h>

// Opens the destination `destName` for a source `srceName` open with status
// `source`; a regular file is truncated, and only once every check has passed.
// Ends the process through openError when it cannot be opened, and through
// fatalError when it is the regular file standard output writes to, or the
// source itself where it cannot be edited in place (not a regular file, reached
// through /proc or /dev/fd, or no new file can be made beside it).
int openDestination(const char* destName, const char* srceName,
                    const struct stat& source);

// Closes the destination; edited in place, it replaces the source when
// `complete`, and is removed otherwise. Returns false when closing (in place:
// syncing, closing or renaming) failed.
bool closeDestination(int fd, bool complete);

// Whether two file statuses are of the same file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif  // DRIVER_DESTINATION_H_
