#include "driver/process_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

TEST(ProcessSetupTest, FinishOutputTurnsOnlyZeroInto255) {
  struct Row {
    const char* name;
    const char* device;
    int status;
    int expected;
  };
  const Row rows[] = {
      {"written, 0", "/dev/null", 0, 0},
      {"written, 1", "/dev/null", 1, 1},
      {"written, 255", "/dev/null", 255, 255},
      {"failed, 0", "/dev/full", 0, 255},
      {"failed, 1", "/dev/full", 1, 1},
      {"failed, 255", "/dev/full", 255, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FILE* out = std::fopen(row.device, "w");
    ASSERT_NE(out, nullptr);
    std::fputs("text", out);
    EXPECT_EQ(finishOutput(out, row.status), row.expected);
    std::fclose(out);
  }
}

TEST(ProcessSetupDeathTest, ClosedStandardDescriptorsGetDevNull) {
  EXPECT_EXIT(
      {
        close(0);
        close(2);
        if (!openStandardDescriptors()) {
          std::exit(2);
        }
        struct stat null;
        struct stat in;
        struct stat err;
        stat("/dev/null", &null);
        bool ok = fstat(0, &in) == 0 && fstat(2, &err) == 0 &&
                  in.st_rdev == null.st_rdev && err.st_rdev == null.st_rdev &&
                  open("/dev/null", O_RDONLY) > 2;
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ProcessSetupDeathTest, OpenDescriptorsAreLeftAlone) {
  EXPECT_EXIT(
      {
        int pipes[2];
        if (pipe(pipes) != 0 || dup2(pipes[1], 1) != 1) {
          std::exit(2);
        }
        struct stat before;
        struct stat after;
        fstat(1, &before);
        bool ok = openStandardDescriptors() && fstat(1, &after) == 0 &&
                  before.st_ino == after.st_ino;
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ProcessSetupDeathTest, AFileSizeLimitIsAWriteFailure) {
  EXPECT_EXIT(
      {
        // Past the limit a write falls short, or fails with EFBIG, instead
        // of the signal ending the process.
        ignoreFileSizeSignal();
        struct rlimit limit;
        limit.rlim_cur = 10;
        limit.rlim_max = 10;
        FILE* file = std::tmpfile();
        if (file == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
          std::exit(2);
        }
        const char bytes[20] = "nineteen bytes, NUL";
        const ssize_t written = write(fileno(file), bytes, sizeof bytes);
        std::exit(written == 10 || (written < 0 && errno == EFBIG) ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
