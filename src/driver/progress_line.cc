#include "driver/progress_line.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "console/console.h"
#include "report/reporters.h"

namespace {

// "(" count ") Replaced: " search " with: " replacement
constexpr int32_t kLineWithoutStrings = 1 + 12 + 7;
// A line of this many cells or fewer, printed from column 1, ends on its own
// row: the cursor stays short of the wrap after the last column.
constexpr int32_t kLongestQuietLine = kScreenColumns - 1;

int32_t digitsOf(int64_t value) {
  int32_t digits = 1;
  for (; value >= 10; value /= 10) {
    ++digits;
  }
  return digits;
}

bool actsBeyondTheRow(const char* text) {
  return std::strchr(text, '\n') != nullptr ||
         std::strchr(text, '\a') != nullptr;
}

}  // namespace

ProgressLine::ProgressLine(Console& console, const char* const* searches,
                           const char* const* replaces, int32_t count)
    : console_(console),
      searches_(searches),
      replaces_(replaces),
      visible_(console.drawsOnTerminal()) {
  if (!visible_) {
    return;
  }
  fixedLength_ = new (std::nothrow) int32_t[count > 0 ? count : 1];
  if (fixedLength_ == nullptr) {
    memoryError("main", "Progress Line");
  }
  for (int32_t i = 0; i < count; ++i) {
    fixedLength_[i] =
        actsBeyondTheRow(searches[i]) || actsBeyondTheRow(replaces[i])
            ? -1
            : kLineWithoutStrings +
                  static_cast<int32_t>(std::strlen(searches[i]) +
                                       std::strlen(replaces[i]));
    if (fixedLength_[i] < 0 || longestFixed_ < 0) {
      longestFixed_ = -1;
    } else if (fixedLength_[i] > longestFixed_) {
      longestFixed_ = fixedLength_[i];
    }
  }
  console_.setDeferred(true);
}

ProgressLine::~ProgressLine() {
  if (visible_) {
    console_.setDeferred(false);
  }
  delete[] fixedLength_;
}

void ProgressLine::onBatch(void* context, const int32_t* pairIndexes,
                           int32_t count) {
  ProgressLine& line = *static_cast<ProgressLine*>(context);
  if (!line.visible_) {
    line.replacements_ += count;
    return;
  }
  // The replacements of a batch arrive at one moment, so one question to the
  // console serves them all. When no frame of the batch can leave a trace, only
  // the last one can be seen, and only if a frame is due.
  int64_t last = line.replacements_ + count;
  if (line.longestFixed_ >= 0 &&
      line.longestFixed_ + digitsOf(last) <= kLongestQuietLine) {
    line.countTo(last);
    if (count > 0 && line.console_.frameDue()) {
      line.draw(pairIndexes[count - 1]);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    line.replaced(pairIndexes[i]);
  }
}

void ProgressLine::countTo(int64_t replacements) {
  replacements_ = replacements;
  while (replacements_ >= nextDigit_) {
    ++digits_;
    nextDigit_ = nextDigit_ <= INT64_MAX / 10 ? nextDigit_ * 10 : INT64_MAX;
  }
}

void ProgressLine::replaced(int32_t pairIndex) {
  countTo(replacements_ + 1);
  if (!visible_) {
    return;
  }
  // Asked on every replacement, so that slow ones each show.
  bool due = console_.frameDue();
  int32_t fixed = fixedLength_[pairIndex];
  if (due || fixed < 0 || fixed + digits_ > kLongestQuietLine) {
    draw(pairIndex);
  }
}

void ProgressLine::draw(int32_t pairIndex) {
  clearStatusLine(console_);
  console_.screenPrintf("(%" PRId64 ") Replaced: %s with: %s", replacements_,
                        searches_[pairIndex], replaces_[pairIndex]);
  console_.present();
}
