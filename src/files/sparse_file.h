// Whether a file's holes may be kept: a source with holes (unwritten stretches
// that read as zeros), and a destination that is a regular file written from
// its start and empty, where whole pages of zeros can be left unwritten (the
// engine's OutputTarget::sparse), as cp --sparse=auto does.

#ifndef FILES_SPARSE_FILE_H_
#define FILES_SPARSE_FILE_H_

// True when the regular file open as `fd` has a hole before its end, from
// its current offset on.
bool hasHoles(int fd);

// True when `fd` is a regular file, empty, written from offset 0.
bool isEmptyFileAtStart(int fd);

#endif  // FILES_SPARSE_FILE_H_
