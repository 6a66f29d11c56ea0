// A small terminal for the tests: it takes the bytes the console sends, as an
// xterm-like terminal would (deferred wrap at its width, IND scrolling at the
// bottom, clamped moves), and keeps the cells it would show, so that tests can
// compare what ends up on a screen.

#ifndef SUPPORT_VT_SCREEN_H_
#define SUPPORT_VT_SCREEN_H_

#include <string>
#include <vector>

#include "console/screen_model.h"

struct VtCell {
  char32_t code = U' ';
  int foreground = -1;  // PC colour, -1 for the terminal's default
  int background = -1;
  bool blink = false;
  bool written =
      false;  // false for cells never drawn since the screen started or cleared

  bool operator==(const VtCell&) const = default;
};

class VtScreen {
 public:
  // A terminal of `columns` by `rows` with the cursor in column 1 of
  // `startRow`.
  VtScreen(int columns, int rows, int startRow);

  // Takes bytes sent to the terminal. With `translateNewlines` a line feed acts
  // as CR LF, as the tty's output translation makes it for standard output.
  void feed(const std::string& bytes, bool translateNewlines = false);

  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }
  const VtCell& cell(int column, int row) const {
    return cells_[(row - 1) * columns_ + column - 1];
  }
  // The characters of a row as UTF-8, trailing unwritten cells left off.
  std::string rowText(int row) const;
  bool cursorVisible() const { return visible_; }
  int scrolls() const { return scrolls_; }
  bool autowrap() const { return autowrap_; }
  bool colorsAreDefault() const {
    return foreground_ < 0 && background_ < 0 && !blink_;
  }

  // Compares the cells and cursor of two screens; empty when they agree,
  // otherwise the first difference.
  std::string differenceFrom(const VtScreen& other) const;
  // Compares the known cells of `model` (its row r on the terminal's row r +
  // offset) with this screen, as they look: a blank by its background alone,
  // and without `colors` (the terminal was sent none) every cell in the
  // terminal's own colours; empty when they agree, otherwise the first
  // difference.
  std::string differenceFromModel(const ScreenModel& model, int rowOffset,
                                  bool colors = true) const;

 private:
  void put(char32_t code);
  void lineFeed();
  void scroll();
  void csi(char final, const std::string& parameters);
  void sgr(const std::string& parameters);

  int columns_;
  int rows_;
  std::vector<VtCell> cells_;
  int column_ = 1;
  int row_;
  bool pendingWrap_ = false;
  bool autowrap_ = true;
  bool visible_ = true;
  int scrolls_ = 0;
  int foreground_ = -1;
  int background_ = -1;
  bool blink_ = false;
  // Decoder state across feed calls.
  enum class State { kGround, kEscape, kCsi } state_ = State::kGround;
  std::string parameters_;
  char32_t code_ = 0;
  int continuation_ = 0;
};

// The UTF-8 of one code point.
std::string utf8(char32_t code);

#endif  // SUPPORT_VT_SCREEN_H_
