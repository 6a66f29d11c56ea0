/*
 * Checks when a frame may be drawn and how often the clock is read, all in made-up time so that
 * results do not depend on the machine's speed. Draw decisions are tested by passing times
 * straight to the pacer, while the reading stride is tested by moving a fake clock between
 * readings. Times in the tables are milliseconds and are turned into nanoseconds before the pacer
 * sees them.
 */
#include "console/frame_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t kMillisecond = 1000000;

// Nanoseconds. The clock stands still unless a test moves it, so a test that reads it sets its own
// starting value first.
int64_t fakeNow = 0;
int64_t fakeClock() {
  return fakeNow;
}

// Offers a frame at each of `times` (ms) and returns which were drawn, as a
// string of 'x' (drawn) and '.' (kept back).
std::string drawn(const std::vector<double>& times) {
  // A new pacer for each list, so no drawn frame counts against the next row.
  FramePacer pacer(fakeClock);
  std::string result;
  for (double time : times) {
    int64_t now = static_cast<int64_t>(time * kMillisecond);
    if (pacer.mayDraw(now)) {
      // Only frames that were allowed are reported as drawn; the pace is measured from these, not
      // from frames kept back.
      pacer.frameDrawn(now);
      result += 'x';
    } else {
      result += '.';
    }
  }
  return result;
}

std::vector<double> evenly(int count, double start, double step) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    times.push_back(start + i * step);
  }
  return times;
}

std::vector<double> operator+(std::vector<double> a,
                              const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FramePacerTest, DrawsAtOnceWhileFewFramesCameThenKeepsAPace) {
  struct Row {
    const char* name;
    std::vector<double> times;
    std::string expected;
  };
  const std::string burst(FramePacer::kBurstFrames, 'x');
  // In the third row 10, 20 and 30 fall within one interval, about 33.3 ms, of the burst. Then 34
  // is drawn, 50 comes 16 ms later and is kept back, 67.4 is 33.4 ms after 34 and drawn, 100 is
  // 32.6 ms later and kept back, and 100.8 makes it 33.4 ms.
  const Row rows[] = {
      {"slow frames all show", evenly(10, 0, 100), std::string(10, 'x')},
      {"a burst shows at once", evenly(FramePacer::kBurstFrames, 0, 0.001),
       burst},
      {"after the burst, one frame per interval",
       evenly(FramePacer::kBurstFrames, 0, 0.001) + evenly(3, 10, 10) +
           std::vector<double>{34, 50, 67.4, 100, 100.8},
       burst + "..." + "x.x.x"},
      {"a quiet second brings the burst back",
       evenly(FramePacer::kBurstFrames, 0, 0.001) + std::vector<double>{1001} +
           evenly(FramePacer::kBurstFrames - 1, 1001.001, 0.001) +
           std::vector<double>{1001.1},
       burst + burst + "."},
      {"frames a pace apart all show", evenly(100, 0, 1000.0 / 30 + 0.01),
       std::string(100, 'x')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(drawn(row.times), row.expected);
  }
}

TEST(FramePacerTest, ABurstLastsWhileFewerFramesThanItsSizeCameInASecond) {
  struct Row {
    const char* name;
    std::vector<double> drawn;  // ms
    double now;
    bool inBurst;
  };
  // The window is one second: at 1000 ms the frame drawn at 0 has dropped out, which is enough to
  // reopen the burst.
  const Row rows[] = {
      {"no frame yet", {}, 0, true},
      {"one frame short of the burst",
       evenly(FramePacer::kBurstFrames - 1, 0, 1), 30, true},
      {"a whole burst just now", evenly(FramePacer::kBurstFrames, 0, 1), 30,
       false},
      {"a whole burst a second ago", evenly(FramePacer::kBurstFrames, 0, 1),
       1000, true},
      {"frames at the pace keep the burst away",
       evenly(3 * FramePacer::kBurstFrames, 0, 1000.0 / 30), 2500, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FramePacer pacer(fakeClock);
    for (double time : row.drawn) {
      pacer.frameDrawn(static_cast<int64_t>(time * kMillisecond));
    }
    EXPECT_EQ(pacer.inBurst(static_cast<int64_t>(row.now * kMillisecond)),
              row.inBurst);
  }
}

TEST(FramePacerTest, StrideGrowsWhileCallsComeFastAndDropsWhenTheySlow) {
  FramePacer pacer(fakeClock);
  fakeNow = 0;
  pacer.read();
  EXPECT_EQ(pacer.stride(), 1);
  // One call a microsecond: the stride doubles at each reading up to its cap.
  for (int reading = 0; reading < 20; ++reading) {
    // As many calls as the stride pass between two readings, so the clock moves 1000 ns for each
    // of them.
    fakeNow += pacer.stride() * 1000;
    pacer.read();
  }
  EXPECT_EQ(pacer.stride(), FramePacer::kMaxStride);
  // Then one call in a second: back to reading the clock on every call at once.
  fakeNow += FramePacer::kSecond;
  pacer.read();
  // The stride falls from its cap to 1 in a single reading, not by halving.
  EXPECT_EQ(pacer.stride(), 1);
  // Calls a millisecond apart keep the stride at 1.
  for (int reading = 0; reading < 5; ++reading) {
    fakeNow += kMillisecond;
    pacer.read();
    EXPECT_EQ(pacer.stride(), 1);
  }
}

}  // namespace
