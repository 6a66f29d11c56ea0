#include "files/sparse_file.h"

#include <unistd.h>

bool hasHoles(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    return false;
  }
  const off_t from = lseek(fd, 0, SEEK_CUR);
  if (from < 0 || from >= info.st_size) {
    return false;
  }
  // A file system that tells of no holes puts the first at the end.
  const off_t hole = lseek(fd, from, SEEK_HOLE);
  const bool holes = hole >= 0 && hole < info.st_size;
  lseek(fd, from, SEEK_SET);
  return holes;
}
