// Whether a file's holes may be kept: a source with holes (unwritten stretches
// that read as zeros) makes a destination that is a regular file, empty and
// written from its start, leave its whole pages of zeros unwritten (the
// engine's OutputTarget::sparse), as cp --sparse=auto does.

#ifndef FILES_SPARSE_FILE_H_
#define FILES_SPARSE_FILE_H_

#include <sys/stat.h>

// True when the file open as `fd`, with status `info`, is a regular file with
// a hole before its end, from its current offset on.
bool hasHoles(int fd, const struct stat& info);

#endif  // FILES_SPARSE_FILE_H_
