#include "driver/in_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/in_place_edit.h"
#include "report/reporters.h"
#include "support/temp_folder.h"
#include "support/terminals.h"

namespace {

struct stat statusOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

void writeAll(int fd, const char* text) {
  ASSERT_EQ(write(fd, text, std::strlen(text)),
            static_cast<ssize_t>(std::strlen(text)));
}

TEST(InPlaceTest, NamesThroughProcAreTold) {
  TempFolder folder;
  std::string file = folder.write("file", "x");
  ASSERT_EQ(symlink("file", folder.path("link").c_str()), 0);
  ASSERT_EQ(symlink("link", folder.path("link to link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/stdin", folder.path("to stdin").c_str()), 0);
  ASSERT_EQ(symlink("to stdin", folder.path("to to stdin").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self", folder.path("proc dir").c_str()), 0);
  struct Row {
    const char* name;
    std::string path;
    bool expected;
  };
  const Row rows[] = {
      {"a file under /proc", "/proc/self/status", true},
      {"/dev/stdin", "/dev/stdin", true},
      {"/dev/fd/0", "/dev/fd/0", true},
      {"a link to /dev/stdin", folder.path("to stdin"), true},
      {"a relative link to that link", folder.path("to to stdin"), true},
      {"a folder link into /proc", folder.path("proc dir") + "/status", true},
      {"a plain file", file, false},
      {"a relative link to it", folder.path("link"), false},
      {"a link to that link", folder.path("link to link"), false},
      {"a missing name", folder.path("missing"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reachedThroughProc(row.path.c_str()), row.expected);
  }
}

TEST(InPlaceTest, TheSourceUnderAnotherNameIsEditedInPlace) {
  TempFolder folder;
  std::string file = folder.write("file", "x");
  std::string other = folder.write("other", "x");
  ASSERT_EQ(symlink("file", folder.path("link").c_str()), 0);
  ASSERT_EQ(link(file.c_str(), folder.path("hard").c_str()), 0);
  struct Row {
    const char* name;
    std::string dest;
    bool expected;
  };
  const Row rows[] = {
      {"the same name", file, true},
      {"a symbolic link", folder.path("link"), true},
      {"a hard link", folder.path("hard"), true},
      {"another file", other, false},
      {"a missing name", folder.path("missing"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(namesTheSource(row.dest.c_str(), file.c_str(), statusOf(file)),
              row.expected);
  }
  // A source replaced since it was opened, by another in-place run: the name
  // now names another file, but the run is still in place.
  struct stat before = statusOf(file);
  std::string next = folder.write("next", "y");
  ASSERT_EQ(rename(next.c_str(), file.c_str()), 0);
  EXPECT_TRUE(namesTheSource(file.c_str(), file.c_str(), before));
  EXPECT_TRUE(
      namesTheSource(folder.path("link").c_str(), file.c_str(), before));
  // A terminal is read and written at once, as cat would: never in place.
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const char* terminal = ptsname(pty.master);
  ASSERT_NE(terminal, nullptr);
  struct stat terminalStatus;
  ASSERT_EQ(stat(terminal, &terminalStatus), 0);
  EXPECT_FALSE(namesTheSource(terminal, terminal, terminalStatus));
}

// The ending signals are held once a run commits; each test gets its mask
// back.
class InPlaceRunTest : public testing::Test {
 protected:
  void SetUp() override { pthread_sigmask(SIG_SETMASK, nullptr, &mask_); }
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }

 private:
  sigset_t mask_;
};

TEST_F(InPlaceRunTest, TheStatusSaysWhetherTheFileWasReplaced) {
  struct Row {
    const char* name;
    bool writeFailed;
    bool readFailed;
    bool changedMidway;
    int status;
    bool replaced;
  };
  const Row rows[] = {
      {"a complete run", false, false, false, 0, true},
      {"a write that failed", true, false, false, 255, false},
      {"a read that failed", false, true, false, 255, false},
      {"a writer without the lock", false, false, true, 255, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    std::string file = folder.write("file", "old");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const char* name = file.c_str();
    InPlaceEdit edit;
    int source = open(name, O_RDONLY);
    int locked = beginInPlace(edit, name, name, statusOf(file), source);
    EXPECT_EQ(locked, edit.originalFd());
    int fd = openInPlaceDestination(edit, name);
    writeAll(fd, "new");
    if (row.changedMidway) {
      int writer = open(name, O_WRONLY | O_APPEND);
      writeAll(writer, "+");
      close(writer);
    }
    testing::internal::CaptureStdout();
    int status =
        finishInPlace(edit, name, name, row.writeFailed, row.readFailed);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, row.status);
    const std::string named(name);
    std::string expected =
        row.writeFailed  ? "\n\nERROR: unable to write " + named + " in main\n"
        : row.readFailed ? "\n\nERROR: unable to read " + named + " in main\n"
        : row.changedMidway
            ? "\n\nERROR: " + named + " changed during the run in main\n"
            : "";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(folder.read("file"), row.replaced        ? "new"
                                   : row.changedMidway ? "old+"
                                                       : "old");
    EXPECT_EQ(statusOf(file).st_mode & 07777, 0640u);
    EXPECT_EQ(folder.listing(), "file");
  }
}

TEST_F(InPlaceRunTest, EndingSignalsAreHeldFromTheCommitOn) {
  TempFolder folder;
  std::string file = folder.write("file", "old");
  InPlaceEdit edit;
  beginInPlace(edit, file.c_str(), file.c_str(), statusOf(file),
               open(file.c_str(), O_RDONLY));
  writeAll(openInPlaceDestination(edit, file.c_str()), "new");
  ASSERT_EQ(finishInPlace(edit, file.c_str(), file.c_str(), false, false), 0);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGRTMIN}) {
    EXPECT_TRUE(sigismember(&mask, signal)) << signal;
  }
  // A fault is never held: the kernel would end the thread at once.
  EXPECT_FALSE(sigismember(&mask, SIGSEGV));
  EXPECT_EQ(folder.read("file"), "new");
}

}  // namespace
