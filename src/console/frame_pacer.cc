/*
 * Spaces clock readings by how long recent calls took, and keeps the last frame times in a ring
 * that decides whether another frame may be drawn.
 */
#include "console/frame_pacer.h"

#include <ctime>

int64_t monotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * FramePacer::kSecond + now.tv_nsec;
}

int64_t FramePacer::read() {
  int64_t now = clock_();
  if (readBefore_) {
    int64_t elapsed = now - lastReading_;
    if (elapsed < kReadingInterval / 2) {
      stride_ = stride_ * 2 < kMaxStride ? stride_ * 2 : kMaxStride;
    } else if (elapsed > kReadingInterval * 2) {
      // Calls have slowed down: go straight to the stride that fits, down to
      // every call.
      int64_t fitting = stride_ * kReadingInterval / elapsed;
      // With stride 64 and 4 ms elapsed the fit is 16; at 100 ms the division gives 0, raised to
      // 1.
      stride_ = fitting > 1 ? static_cast<int>(fitting) : 1;
    }
  }
  lastReading_ = now;
  readBefore_ = true;
  return now;
}

bool FramePacer::inBurst(int64_t now) const {
  // Once the ring is full, next_ holds the oldest time, the one the next frame overwrites.
  return framesDrawn_ < kBurstFrames || now - frames_[next_] >= kSecond;
}

bool FramePacer::mayDraw(int64_t now) const {
  return inBurst(now) || now - lastFrame_ >= kFrameInterval;
}

void FramePacer::frameDrawn(int64_t now) {
  frames_[next_] = now;
  next_ = next_ + 1 == kBurstFrames ? 0 : next_ + 1;
  if (framesDrawn_ < kBurstFrames) {
    ++framesDrawn_;
  }
  lastFrame_ = now;
}
