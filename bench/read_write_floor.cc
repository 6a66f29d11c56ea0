// The floor under strrep's time in run_bench.py: SOURCE read in blocks of
// 256 KiB, the size of strrep's blocks, and each block written whole to DEST,
// a new file, with no byte looked at. What strrep costs above this is its
// search and its threads, not the reading and writing.
//
//   read_write_floor SOURCE DEST

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kBlockSize = 256 * 1024;

// The next bytes of `fd`, up to `size`: the count, 0 at the end, -1 on error.
ssize_t readBlock(int fd, char* block, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = read(fd, block + filled, size - filled);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -1;
    }
    if (n == 0) {
      break;
    }
    filled += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(filled);
}

bool writeBlock(int fd, const char* block, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, block, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    block += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int fail(const char* what, const char* path) {
  std::fprintf(stderr, "read_write_floor: cannot %s %s: %s\n", what, path,
               std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_write_floor SOURCE DEST\n");
    return 2;
  }
  // Static, so that a failed allocation cannot be the floor's fault; a pipe
  // gives less than a block at a time, which readBlock fills up, as strrep
  // fills its blocks.
  static char block[kBlockSize];
  const int source = open(argv[1], O_RDONLY);
  if (source < 0) {
    return fail("open", argv[1]);
  }
  const int dest = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (dest < 0) {
    return fail("create", argv[2]);
  }
  ssize_t n;
  while ((n = readBlock(source, block, kBlockSize)) > 0) {
    if (!writeBlock(dest, block, static_cast<size_t>(n))) {
      return fail("write", argv[2]);
    }
  }
  if (n < 0) {
    return fail("read", argv[1]);
  }
  if (close(dest) != 0) {
    return fail("close", argv[2]);
  }
  close(source);
  return 0;
}
