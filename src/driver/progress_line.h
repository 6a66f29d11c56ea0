// The progress line of the replacement phase: after each replacement the
// cursor's row is blanked and "(count) Replaced: search with: replacement" is
// written there. The line keeps to that row whatever its strings hold (the
// console shows every byte as a glyph and cuts a line too long for the row),
// so each frame is wiped by the next and none leaves a trace.
//
// Replacements can come by the million, far faster than a terminal can show
// them, so the console paces the frames. While few frames have been drawn
// lately every replacement is drawn, in order; once the pace has slowed, a
// frame is not even formatted unless the console says one is due now.

#ifndef DRIVER_PROGRESS_LINE_H_
#define DRIVER_PROGRESS_LINE_H_

#include <cstdint>

class Console;

class ProgressLine {
 public:
  // `searches` and `replaces` hold the pair table's strings in table order.
  ProgressLine(Console& console, const char* const* searches,
               const char* const* replaces);
  // Ends the paced stretch: what is left to show reaches the terminal at once.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Counts a replacement by the pair at `pairIndex` and shows it.
  void replaced(int32_t pairIndex);
  // Counts and shows `count` replacements in source order, in the form the
  // block engine calls back.
  static void onBatch(void* context, const int32_t* pairIndexes, int32_t count);
  // Counts `count` replacements whose last was by the pair at `last`, shown
  // if a frame is due; for when everyOne says the frames would wipe each
  // other before any reaches the terminal.
  static void onCount(void* context, int64_t count, int32_t last);
  // True while every frame reaches the terminal, so that each replacement
  // has to be told.
  static bool everyOne(void* context);
  // A stream has no more bytes for now: the last replacement, if its frame was
  // not due, is shown now, so that a pause does not leave an older one on the
  // screen.
  static void onPause(void* context);

  int64_t replacements() const { return replacements_; }
  // False when no terminal shows the line: the replacements need then only
  // be counted, not told one by one.
  bool visible() const { return visible_; }

 private:
  // Draws the frame of the pair's replacement when one is due, and keeps it
  // as the last counted.
  void show(int32_t pairIndex);
  void format(int32_t pairIndex);

  Console& console_;
  const char* const* searches_;
  const char* const* replaces_;
  // With no terminal nothing can be seen, so the lines are not even formatted.
  bool visible_;
  int64_t replacements_ = 0;
  // The pair of the last replacement counted, and whether its frame is drawn.
  int32_t lastPair_ = -1;
  bool lastDrawn_ = true;
};

#endif  // DRIVER_PROGRESS_LINE_H_
