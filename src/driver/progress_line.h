// The progress line of the replacement phase: after each replacement the
// cursor's row is blanked and "(count) Replaced: search with: replacement" is
// written there.
//
// Replacements can come by the million, far faster than a terminal can show
// them, so the console paces the frames. A frame that stays on its row leaves
// no trace once the next frame blanks that row, so such a frame is not even
// formatted unless the console says a frame is due now; every frame that can
// leave a trace (a line feed, a bell, or a line that runs past the row) is
// drawn into the screen model, so that the final screen is the one that drawing
// every frame would give.

#ifndef DRIVER_PROGRESS_LINE_H_
#define DRIVER_PROGRESS_LINE_H_

#include <cstdint>

class Console;

class ProgressLine {
 public:
  // `searches` and `replaces` hold the pair table's `count` strings in table
  // order. Ends the process through memoryError when its own index cannot be
  // allocated.
  ProgressLine(Console& console, const char* const* searches,
               const char* const* replaces, int32_t count);
  // Ends the paced stretch: what is left to show reaches the terminal at once.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Counts a replacement by the pair at `pairIndex` and shows it.
  void replaced(int32_t pairIndex);
  // Counts and shows `count` replacements in source order, in the form the
  // block engine calls back.
  static void onBatch(void* context, const int32_t* pairIndexes, int32_t count);

  int64_t replacements() const { return replacements_; }
  // False when no terminal shows the line: the replacements need then only
  // be counted, not told one by one.
  bool visible() const { return visible_; }

 private:
  void draw(int32_t pairIndex);
  // Sets the count, keeping digits_ and nextDigit_ in step.
  void countTo(int64_t replacements);

  Console& console_;
  const char* const* searches_;
  const char* const* replaces_;
  // With no terminal nothing can be seen, so the lines are not even formatted.
  bool visible_;
  // For each pair: the length of its line without the count's digits, or -1
  // when its strings hold a byte that acts beyond the row (a line feed or a
  // bell).
  int32_t* fixedLength_ = nullptr;
  // The longest of those lengths, or -1 when some pair's line acts beyond the
  // row.
  int32_t longestFixed_ = 0;
  int64_t replacements_ = 0;
  // The number of digits of replacements_, and the count at which it gains one
  // more.
  int32_t digits_ = 1;
  int64_t nextDigit_ = 10;
};

#endif  // DRIVER_PROGRESS_LINE_H_
