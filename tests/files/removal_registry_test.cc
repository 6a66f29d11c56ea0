#include "files/removal_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace {

class RemovalRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = open(folder_.path("").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(directory_, 0);
  }
  void TearDown() override { close(directory_); }

  // Makes the file `name` in the folder and claims a slot for it.
  int claimNew(const char* name) {
    folder_.write(name, "x");
    return claimRemoval(directory_, name);
  }

  TempFolder folder_;
  int directory_ = -1;
};

TEST_F(RemovalRegistryTest, OnlyArmedFilesAreRemoved) {
  int armed = claimNew("armed");
  int pending = claimNew("pending");
  int released = claimNew("released");
  ASSERT_GE(armed, 0);
  ASSERT_GE(pending, 0);
  ASSERT_GE(released, 0);
  armRemoval(armed);
  armRemoval(released);
  releaseRemoval(released);
  removeArmedFiles();
  EXPECT_EQ(folder_.listing(), "pending released");
  // Removed once: the slot is no longer armed, and may be released.
  folder_.write("armed", "again");
  removeArmedFiles();
  EXPECT_EQ(folder_.read("armed"), "again");
  releaseRemoval(armed);
  releaseRemoval(pending);
  releaseRemoval(-1);
}

TEST_F(RemovalRegistryTest, ReleasedSlotsAreUsedAgain) {
  for (int i = 0; i < 1000; ++i) {
    int slot = claimRemoval(directory_, "name");
    ASSERT_GE(slot, 0) << i;
    armRemoval(slot);
    releaseRemoval(slot);
  }
}

TEST_F(RemovalRegistryTest, ThreadsClaimSlotsOfTheirOwn) {
  constexpr int kThreads = 8;
  constexpr int kEach = 16;
  std::vector<std::vector<int>> claimed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        claimed[t].push_back(claimRemoval(directory_, "name"));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<int> slots;
  for (const std::vector<int>& own : claimed) {
    for (int slot : own) {
      EXPECT_GE(slot, 0);
      slots.insert(slot);
    }
  }
  EXPECT_EQ(slots.size(), static_cast<size_t>(kThreads * kEach));
  for (int slot : slots) {
    releaseRemoval(slot);
  }
}

using RemovalRegistryDeathTest = RemovalRegistryTest;

TEST_F(RemovalRegistryDeathTest, ASignalOrTheExitRemovesTheArmedFiles) {
  EXPECT_EXIT(
      {
        installRemovalHandlers();
        armRemoval(claimNew("by signal"));
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(
      {
        installRemovalHandlers();
        armRemoval(claimNew("at exit"));
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(folder_.listing(), "");
}

TEST_F(RemovalRegistryDeathTest, AnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        installRemovalHandlers();
        armRemoval(claimNew("kept"));
        raise(SIGHUP);
        // Past the exit's removal: the signal alone removed nothing.
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(folder_.listing(), "kept");
}

}  // namespace
