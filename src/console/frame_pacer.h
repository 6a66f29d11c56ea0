// How often the screen may be redrawn while the replacement loop updates it on
// every replacement: every frame at once while few have been drawn, then about
// 30 a second, so that a run with millions of replacements spends next to
// nothing on the terminal.

#ifndef CONSOLE_FRAME_PACER_H_
#define CONSOLE_FRAME_PACER_H_

#include <cstdint>

// Nanoseconds on a monotonic clock; safe in a signal handler too.
using Clock = int64_t (*)();
int64_t monotonicNanoseconds();

class FramePacer {
 public:
  // Frames drawn at once within any second before the pace slows down.
  static constexpr int kBurstFrames = 24;
  static constexpr int64_t kSecond = 1000000000;
  // The pace after a burst: about 30 frames a second.
  static constexpr int64_t kFrameInterval = kSecond / 30;
  // Calls between clock readings adapt so that the clock is read about this
  // often when calls come fast, and on every call when they come slower.
  static constexpr int64_t kReadingInterval = 1000000;
  // Calls between two readings at most, which bounds how many slow calls can
  // pass unnoticed right after a fast stretch.
  static constexpr int kMaxStride = 128;

  explicit FramePacer(Clock clock = monotonicNanoseconds) : clock_(clock) {}

  // Reads the clock; returns the time, and sets the number of calls until the
  // next reading from how long the calls since the last reading took.
  int64_t read();
  int stride() const { return stride_; }
  // True while fewer than kBurstFrames frames have been drawn in the second
  // before `now`: every frame may be drawn at once.
  bool inBurst(int64_t now) const;
  // True when a frame drawn at `now` keeps to the pace: in a burst, or a frame
  // interval after the last one.
  bool mayDraw(int64_t now) const;
  void frameDrawn(int64_t now);

 private:
  Clock clock_;
  int stride_ = 1;
  int64_t lastReading_ = 0;
  bool readBefore_ = false;
  // The times of the last kBurstFrames frames, oldest at next_.
  int64_t frames_[kBurstFrames] = {};
  int next_ = 0;
  int framesDrawn_ = 0;
  int64_t lastFrame_ = 0;
};

#endif  // CONSOLE_FRAME_PACER_H_
