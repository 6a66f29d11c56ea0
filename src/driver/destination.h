// The destination of the replacement phase: the named file opened for writing
// alone (nothing reads it back, so a pipe's reader going away ends the run and
// a write-only file will do), or, when it is the source itself, a new file
// that replaces the source once it is complete (driver/in_place.h).

#ifndef DRIVER_DESTINATION_H_
#define DRIVER_DESTINATION_H_

#include <sys/stat.h>

// Opens the destination `destName` for a source `srceName` open with status
// `source`; a regular file is truncated, and only once every check has passed.
// A name that stands for a descriptor (/dev/stdout, /dev/fd/N), and with
// `standardOutput` descriptor 1, is written as it stands, from its offset.
// Ends the process through openError when it cannot be opened, and through
// fatalError when it is the source itself where that cannot be edited in place
// (a pipe that would read what it writes, a file reached through /proc or
// /dev/fd or standard output, or one with no new file possible beside it). A
// terminal or a socket may be both.
int openDestination(const char* destName, const char* srceName,
                    const struct stat& source, bool standardOutput);

// Closes the destination; edited in place, it replaces the source when
// `complete`, and is removed otherwise. Returns false when closing (in place:
// syncing, closing or renaming) failed.
bool closeDestination(int fd, bool complete);

// Whether two file statuses are of the same file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif  // DRIVER_DESTINATION_H_
