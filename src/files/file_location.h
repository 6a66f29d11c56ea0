// A file as an open directory and a name in it, found from a path the way the
// kernel would open it, with the symbolic links of the last component followed
// by hand: so the file a link leads to is the one located (the link stays a
// link), and no step needs a whole path, however deep the directory.

#ifndef FILES_FILE_LOCATION_H_
#define FILES_FILE_LOCATION_H_

#include <limits.h>
#include <sys/stat.h>

#include "files/file_result.h"

struct FileLocation {
  // The directory, opened with O_PATH: search permission is enough, read
  // permission is not needed. -1 when none is open.
  int directoryFd = -1;
  // The file's name in it.
  char name[NAME_MAX + 1] = {};
};

// Locates the file `path` names, following the symbolic links of its last
// component (relative ones from the link's own directory), and fills
// `location` (whose directory the caller closes) and `info` (the file's own
// status, not a link's). Fails with kOpenDirectory, kFollow (a link that
// cannot be read, too many links, a name longer than NAME_MAX) or kOpen (no
// such file); `location` then holds no directory.
FileResult locateFile(const char* path, FileLocation* location,
                      struct stat* info);

// Whether two file statuses are of the same file.
inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif  // FILES_FILE_LOCATION_H_
