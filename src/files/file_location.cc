#include "files/file_location.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Opens the directory part of `path` (everything before its last slash, "/"
// for a name in the root, "." for a bare name) from `base`, and copies the
// last component to `name`.
FileResult openDirectoryOf(int base, const char* path, FileLocation* location) {
  const char* slash = std::strrchr(path, '/');
  const char* last = slash == nullptr ? path : slash + 1;
  size_t nameLength = std::strlen(last);
  if (nameLength == 0) {
    return fileFailure(FileStep::kFollow, EISDIR);
  }
  if (nameLength > NAME_MAX) {
    return fileFailure(FileStep::kFollow, ENAMETOOLONG);
  }
  char directory[PATH_MAX];
  if (slash == nullptr) {
    std::strcpy(directory, ".");
  } else {
    size_t length = static_cast<size_t>(slash - path);
    if (length >= sizeof directory) {
      return fileFailure(FileStep::kFollow, ENAMETOOLONG);
    }
    // A name in the root keeps its slash: the directory is "/", not "".
    size_t kept = length == 0 ? 1 : length;
    std::memcpy(directory, path, kept);
    directory[kept] = '\0';
  }
  int fd = openat(base, directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return fileFailure(FileStep::kOpenDirectory, errno);
  }
  location->directoryFd = fd;
  std::memcpy(location->name, last, nameLength + 1);
  return {};
}

}  // namespace

FileResult locateFile(const char* path, FileLocation* location,
                      struct stat* info) {
  FileResult result = openDirectoryOf(AT_FDCWD, path, location);
  for (int links = 0; result.ok(); ++links) {
    if (fstatat(location->directoryFd, location->name, info,
                AT_SYMLINK_NOFOLLOW) != 0) {
      result = fileFailure(FileStep::kOpen, errno);
      break;
    }
    if (!S_ISLNK(info->st_mode)) {
      return result;
    }
    if (links == kMaxLinks) {
      result = fileFailure(FileStep::kFollow, ELOOP);
      break;
    }
    char target[PATH_MAX];
    ssize_t length = readlinkat(location->directoryFd, location->name, target,
                                sizeof target);
    if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
      result =
          fileFailure(FileStep::kFollow, length < 0 ? errno : ENAMETOOLONG);
      break;
    }
    target[length] = '\0';
    // A relative target starts from the link's directory, an absolute one
    // from the root (openat ignores the directory for it).
    int linkDirectory = location->directoryFd;
    location->directoryFd = -1;
    result = openDirectoryOf(linkDirectory, target, location);
    close(linkDirectory);
  }
  if (location->directoryFd >= 0) {
    close(location->directoryFd);
    location->directoryFd = -1;
  }
  return result;
}
