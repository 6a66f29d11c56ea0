#include "files/in_place_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/test_files.h"

namespace {

struct stat statusOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

void writeAll(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

// One whole edit of `name`: its content is read, `change` made of it, and the
// result committed. Returns the first failure.
FileResult editFile(const char* name, std::string (*change)(std::string)) {
  InPlaceEdit edit;
  FileResult result = edit.open(name);
  if (!result.ok()) {
    return result;
  }
  std::string content = readToEnd(edit.originalFd());
  result = edit.createReplacement();
  if (!result.ok()) {
    return result;
  }
  std::string changed = change(content);
  if (write(edit.replacementFd(), changed.data(), changed.size()) !=
      static_cast<ssize_t>(changed.size())) {
    return fileFailure(FileStep::kSync, EIO);
  }
  result = edit.finishReplacement();
  return result.ok() ? edit.commit() : result;
}

TEST(InPlaceEditTest, ACommittedEditReplacesTheOriginal) {
  TempFolder folder;
  std::string file = folder.write("file", "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  InPlaceEdit edit;
  ASSERT_TRUE(edit.open(file.c_str()).ok());
  EXPECT_EQ(readToEnd(edit.originalFd()), "old");
  ASSERT_TRUE(edit.createReplacement().ok());
  // Unnamed while it is written: nothing shows in the folder.
  EXPECT_FALSE(edit.replacementNamed());
  EXPECT_EQ(folder.listing(), "file");
  writeAll(edit.replacementFd(), "new");
  ASSERT_TRUE(edit.finishReplacement().ok());
  EXPECT_EQ(folder.read("file"), "old");
  ASSERT_TRUE(edit.commit().ok());
  EXPECT_EQ(folder.read("file"), "new");
  EXPECT_EQ(statusOf(file).st_mode & 07777, 0640u);
  EXPECT_EQ(folder.listing(), "file");
  EXPECT_EQ(edit.replacementFd(), -1);
  EXPECT_STREQ(edit.temporaryName(), "");
}

TEST(InPlaceEditTest, AnEditNotCommittedLeavesTheOriginal) {
  TempFolder folder;
  std::string file = folder.write("file", "old");
  {
    InPlaceEdit edit;
    ASSERT_TRUE(edit.open(file.c_str()).ok());
    ASSERT_TRUE(edit.createReplacement().ok());
    writeAll(edit.replacementFd(), "partial");
    edit.abandon();
    EXPECT_EQ(edit.replacementFd(), -1);
    ASSERT_TRUE(edit.createReplacement().ok());
    writeAll(edit.replacementFd(), "partial");
    ASSERT_TRUE(edit.finishReplacement().ok());
  }
  EXPECT_EQ(folder.read("file"), "old");
  EXPECT_EQ(folder.listing(), "file");
}

TEST(InPlaceEditTest, LinksLeadToTheFileEditedAndStayLinks) {
  TempFolder folder;
  ASSERT_EQ(mkdir(folder.path("sub").c_str(), 0755), 0);
  folder.write("sub/target", "old");
  // name, the link made for it (its target), or none
  struct Row {
    const char* name;
    const char* link;
    const char* target;
  };
  const Row rows[] = {
      {"sub/target", nullptr, nullptr},
      {"relative", "relative", "sub/target"},
      {"into its own folder", "sub/here", "target"},
      {"through another link", "chain", "relative"},
      {"absolute", "absolute", nullptr},
  };
  std::string absolute = folder.path("sub/target");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string name = row.link != nullptr ? row.link : row.name;
    if (row.link != nullptr) {
      std::string target = row.target != nullptr ? row.target : absolute;
      ASSERT_EQ(symlink(target.c_str(), folder.path(row.link).c_str()), 0);
    }
    std::string path = folder.path(name);
    ASSERT_TRUE(editFile(path.c_str(), [](std::string text) {
                  return text + "+";
                }).ok());
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(S_ISLNK(info.st_mode), row.link != nullptr);
  }
  EXPECT_EQ(folder.read("sub/target"), "old+++++");
}

TEST(InPlaceEditTest, FailuresComeBackAsTheStepAndItsErrno) {
  TempFolder folder;
  folder.write("file", "x");
  ASSERT_EQ(mkdir(folder.path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("loop", folder.path("loop").c_str()), 0);
  ASSERT_EQ(symlink("missing", folder.path("dangling").c_str()), 0);
  struct Row {
    const char* name;
    std::string path;
    FileStep step;
    int error;
  };
  const Row rows[] = {
      {"a missing file", folder.path("missing"), FileStep::kOpen, ENOENT},
      {"a dangling link", folder.path("dangling"), FileStep::kOpen, ENOENT},
      {"a missing folder", folder.path("none/file"), FileStep::kOpenDirectory,
       ENOENT},
      {"a file as folder", folder.path("file/file"), FileStep::kOpenDirectory,
       ENOTDIR},
      {"a folder", folder.path("folder"), FileStep::kOpen, EINVAL},
      {"a link to itself", folder.path("loop"), FileStep::kFollow, ELOOP},
      {"a name longer than NAME_MAX",
       folder.path(std::string(NAME_MAX + 1, 'n')), FileStep::kFollow,
       ENAMETOOLONG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InPlaceEdit edit;
    FileResult result = edit.open(row.path.c_str());
    EXPECT_EQ(result.step, row.step);
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(edit.originalFd(), -1);
  }
}

TEST(InPlaceEditTest, AChangeByAnotherWriterStopsTheCommit) {
  // name, what happens to the original while the new file is written
  struct Row {
    const char* name;
    void (*change)(const TempFolder& folder);
    const char* left;
  };
  const Row rows[] = {
      {"a write without the lock",
       [](const TempFolder& folder) {
         int fd = open(folder.path("file").c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, "W", 1, 0), 1);
         close(fd);
       },
       "Wld"},
      {"a mode changed",
       [](const TempFolder& folder) {
         ASSERT_EQ(chmod(folder.path("file").c_str(), 0600), 0);
       },
       "old"},
      {"another file renamed over it",
       [](const TempFolder& folder) {
         folder.write("other", "other");
         ASSERT_EQ(
             rename(folder.path("other").c_str(), folder.path("file").c_str()),
             0);
       },
       "other"},
      {"removed",
       [](const TempFolder& folder) {
         ASSERT_EQ(unlink(folder.path("file").c_str()), 0);
       },
       "<missing>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    std::string file = folder.write("file", "old");
    InPlaceEdit edit;
    ASSERT_TRUE(edit.open(file.c_str()).ok());
    ASSERT_TRUE(edit.createReplacement().ok());
    writeAll(edit.replacementFd(), "new");
    ASSERT_TRUE(edit.finishReplacement().ok());
    row.change(folder);
    EXPECT_EQ(edit.commit().step, FileStep::kChanged);
    EXPECT_EQ(folder.read("file"), row.left);
    EXPECT_EQ(folder.listing(),
              row.left == std::string("<missing>") ? "" : "file");
  }
}

TEST(InPlaceEditTest, EditsOfOneFileQueueAndEachEditsTheResultBefore) {
  TempFolder folder;
  std::string file = folder.write("file", "x");
  std::optional<InPlaceEdit> first;
  first.emplace();
  ASSERT_TRUE(first->open(file.c_str()).ok());
  std::atomic<bool> secondLocked{false};
  std::string secondRead;
  std::thread second([&] {
    InPlaceEdit edit;
    ASSERT_TRUE(edit.open(file.c_str()).ok());
    secondLocked = true;
    secondRead = readToEnd(edit.originalFd());
    ASSERT_TRUE(edit.createReplacement().ok());
    writeAll(edit.replacementFd(), secondRead + "2");
    ASSERT_TRUE(edit.finishReplacement().ok());
    ASSERT_TRUE(edit.commit().ok());
  });
  // The second waits for the lock for as long as the first holds it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondLocked);
  ASSERT_TRUE(first->createReplacement().ok());
  writeAll(first->replacementFd(), readToEnd(first->originalFd()) + "1");
  ASSERT_TRUE(first->finishReplacement().ok());
  ASSERT_TRUE(first->commit().ok());
  // Committed but still locked: the old file, which no name names now.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(secondLocked);
  first.reset();
  second.join();
  EXPECT_EQ(secondRead, "x1");
  EXPECT_EQ(folder.read("file"), "x12");
  EXPECT_EQ(folder.listing(), "file");
}

TEST(InPlaceEditTest, ThreadsEditFilesOfTheirOwnAtOnce) {
  TempFolder folder;
  constexpr int kThreads = 16;
  constexpr int kEdits = 25;
  std::vector<std::string> files;
  for (int i = 0; i < kThreads; ++i) {
    files.push_back(folder.write("file" + std::to_string(i), ""));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int edit = 0; edit < kEdits; ++edit) {
        if (!editFile(files[i].c_str(), [](std::string text) {
               return text + ".";
             }).ok()) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(folder.read("file" + std::to_string(i)),
              std::string(kEdits, '.'));
  }
  EXPECT_EQ(folder.listing().find(".strrep-"), std::string::npos);
}

TEST(InPlaceEditTest, AWorkingFolderDeeperThanPathMax) {
  TempFolder folder;
  int top = open(".", O_PATH | O_DIRECTORY);
  ASSERT_GE(top, 0);
  ASSERT_EQ(chdir(folder.path("").c_str()), 0);
  const std::string component(200, 'd');
  size_t depth = 0;
  while (depth <= PATH_MAX) {
    ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
    ASSERT_EQ(chdir(component.c_str()), 0);
    depth += component.size() + 1;
  }
  int fd = open("file", O_WRONLY | O_CREAT, 0644);
  writeAll(fd, "old");
  close(fd);
  FileResult result =
      editFile("file", [](std::string text) { return text + " new"; });
  fd = open("file", O_RDONLY);
  std::string content = readToEnd(fd);
  close(fd);
  ASSERT_EQ(fchdir(top), 0);
  close(top);
  EXPECT_TRUE(result.ok()) << static_cast<int>(result.step) << " "
                           << std::strerror(result.error);
  EXPECT_EQ(content, "old new");
}

}  // namespace
