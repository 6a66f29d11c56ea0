// The progress line of the replacement phase: after each replacement the
// cursor's row is blanked and "(count) Replaced: search with: replacement" is
// written there.

#ifndef ENGINE_PROGRESS_LINE_H_
#define ENGINE_PROGRESS_LINE_H_

#include <cstdint>

class Console;

class ProgressLine {
 public:
  // `searches` and `replaces` hold the pair table's strings in table order.
  ProgressLine(Console& console, const char* const* searches,
               const char* const* replaces);

  // Counts a replacement by the pair at `pairIndex` and shows it.
  void replaced(int32_t pairIndex);
  // The same, in the form the block engine calls back.
  static void onReplace(void* context, int32_t pairIndex) {
    static_cast<ProgressLine*>(context)->replaced(pairIndex);
  }

  int64_t replacements() const { return replacements_; }

 private:
  Console& console_;
  const char* const* searches_;
  const char* const* replaces_;
  // With no terminal nothing can be seen, so the lines are not even formatted.
  bool visible_;
  int64_t replacements_ = 0;
};

#endif  // ENGINE_PROGRESS_LINE_H_
