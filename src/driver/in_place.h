// In-place editing, for a destination that is the source itself: the run
// writes a new file in the directory of the file's real path and renames it
// over the original once it is complete. Until then a signal that ends the
// process, or its exit, removes the new file, so that on any failure the
// original stays as it was.

#ifndef DRIVER_IN_PLACE_H_
#define DRIVER_IN_PLACE_H_

#include <sys/stat.h>

// True when `name`, or a symbolic link it leads through, lies on the proc file
// system: /proc/..., /dev/stdin, /dev/fd/N and links to them.
bool reachedThroughProc(const char* name);

// Opens a new, empty file beside the regular file `name` (`original` its
// status), with the original's permission bits and, where the process may set
// them, its owner and group. Returns its descriptor, or -1 when none can be
// made there (no write permission, a name too long, the file moved away).
int openReplacementFile(const char* name, const struct stat& original);

// Syncs and closes the new file `fd`; when `complete` and that worked, renames
// it over the original. Otherwise the new file is removed and the original
// stays. Returns false when syncing, closing or renaming failed.
bool finishReplacementFile(int fd, bool complete);

// The name of the new file while it exists, for tests; empty otherwise.
const char* replacementFileName();

#endif  // DRIVER_IN_PLACE_H_
