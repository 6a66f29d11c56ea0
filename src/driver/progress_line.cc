#include "driver/progress_line.h"

#include <cinttypes>

#include "console/console.h"
#include "console/status_line.h"

ProgressLine::ProgressLine(Console& console, const char* const* searches,
                           const char* const* replaces)
    : console_(console),
      searches_(searches),
      replaces_(replaces),
      visible_(console.drawsOnTerminal()) {
  if (visible_) {
    console_.setDeferred(true);
  }
}

ProgressLine::~ProgressLine() {
  if (visible_) {
    console_.setDeferred(false);
  }
}

void ProgressLine::onBatch(void* context, const int32_t* pairIndexes,
                           int32_t count) {
  ProgressLine& line = *static_cast<ProgressLine*>(context);
  if (!line.visible_) {
    line.replacements_ += count;
    return;
  }
  // While every frame reaches the terminal, each replacement is a frame of its
  // own.
  int32_t i = 0;
  for (; i < count && line.console_.drawsEveryFrame(); ++i) {
    line.replaced(pairIndexes[i]);
  }
  if (i == count) {
    return;
  }
  // The rest of the batch arrived at one moment, and each frame would wipe the
  // one before: only the last can be seen, and only if a frame is due.
  line.replacements_ += count - i;
  line.show(pairIndexes[count - 1]);
}

void ProgressLine::onCount(void* context, int64_t count, int32_t last) {
  ProgressLine& line = *static_cast<ProgressLine*>(context);
  line.replacements_ += count;
  if (!line.visible_ || count == 0) {
    return;
  }
  line.show(last);
}

void ProgressLine::onPause(void* context) {
  ProgressLine& line = *static_cast<ProgressLine*>(context);
  if (line.visible_ && !line.lastDrawn_ && line.lastPair_ >= 0) {
    line.format(line.lastPair_);
    line.console_.presentNow();
    line.lastDrawn_ = true;
  }
}

bool ProgressLine::everyOne(void* context) {
  const ProgressLine& line = *static_cast<const ProgressLine*>(context);
  return line.visible_ && line.console_.drawsEveryFrame();
}

void ProgressLine::replaced(int32_t pairIndex) {
  ++replacements_;
  if (!visible_) {
    return;
  }
  show(pairIndex);
}

void ProgressLine::show(int32_t pairIndex) {
  lastPair_ = pairIndex;
  lastDrawn_ = console_.frameDue();
  if (lastDrawn_) {
    format(pairIndex);
    console_.present();
  }
}

void ProgressLine::format(int32_t pairIndex) {
  clearStatusLine(console_);
  console_.rowPrintf("(%" PRId64 ") Replaced: %s with: %s", replacements_,
                     searches_[pairIndex], replaces_[pairIndex]);
}
