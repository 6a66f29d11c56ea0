// The PC text screen as plain data: 80 columns of cells (a character byte and
// an attribute byte), the cursor and the current attribute, with the screen's
// rules for control bytes, wrapping and scrolling. The console changes it; the
// renderer brings the terminal to it.

#ifndef CONSOLE_SCREEN_MODEL_H_
#define CONSOLE_SCREEN_MODEL_H_

#include <cstddef>
#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kDefaultScreenRows = 25;
// Taller terminals get a screen of this many rows; the rows above it are never
// drawn.
constexpr int kMaxScreenRows = 256;

// Cell flags. The terminal's own colours stand until the program sets a colour,
// so a cell (and the current attribute) may carry "the terminal's default"
// instead of a PC colour.
constexpr uint8_t kDefaultForeground = 0x01;
constexpr uint8_t kDefaultBackground = 0x02;
// A cell the program has not drawn in since it started: whatever the terminal
// shows there stands, and nothing is drawn for it.
constexpr uint8_t kUnknownCell = 0x04;

// Cursor shapes, as setCursorShape takes them.
constexpr int kCursorHidden = 0;
constexpr int kCursorBlock = 1;
constexpr int kCursorNormal = 2;

struct Cell {
  uint8_t character;
  uint8_t attribute;  // foreground bits 0-3, background bits 4-6, blink bit 7
  uint8_t flags;      // kDefaultForeground, kDefaultBackground, kUnknownCell
  // Not 0: the cell shows this Unicode character instead of the glyph of
  // `character` (a character of the progress line that no glyph shows, on a
  // UTF-8 terminal).
  char32_t unicode = 0;

  bool operator==(const Cell&) const = default;
};

// A cell of kUnknownCell.
constexpr Cell kUnknown = {
    0, 0x07, kDefaultForeground | kDefaultBackground | kUnknownCell};

class ScreenModel {
 public:
  // A screen of `rows` rows (1 to kMaxScreenRows; others give
  // kDefaultScreenRows), all cells unknown, the terminal's default colours, the
  // cursor in column 1 of the last row.
  explicit ScreenModel(int rows = kDefaultScreenRows);
  // Makes this the screen a new one of `rows` rows would be, in place: a
  // screen is too large to be made on the stack and copied.
  void reset(int rows);

  int rows() const { return rows_; }
  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }
  // The cell at a 1-based position on the screen.
  const Cell& cell(int column, int row) const {
    return rowCells(row)[column - 1];
  }
  // A blank in the current attribute: what clearScreen fills the screen with.
  Cell blank() const { return {0, attribute_, attributeFlags_}; }

  // Replaces the foreground (0 to 15) and keeps the background.
  void setTextColor(int color);
  // Replaces the background (0 to 7) and keeps the foreground.
  void setTextBackground(int color);
  // Writes bytes at the cursor in the current attribute: CR to column 1, LF
  // down one row, BEL counted for the renderer, BS one left unless in column 1,
  // every other byte one cell; after column 80 the cursor goes to column 1 of
  // the next row, and moving below the last row scrolls the screen up one row,
  // bringing in a last row blank in the current attribute.
  void write(const char* text, size_t length);
  // Writes one cell at the cursor in the current attribute, showing the glyph
  // of `character` or, when `unicode` is not 0, that character, and moves the
  // cursor one column right, but never past column 80: text written this way
  // keeps to its row.
  void putInRow(uint8_t character, char32_t unicode = 0);
  // Moves the cursor; a position off the screen is ignored.
  void moveCursor(int column, int row);
  // Writes the inclusive rectangle row by row from `cells` (character byte,
  // attribute byte); parts off the screen are skipped; the cursor does not
  // move.
  void putCells(int left, int top, int right, int bottom,
                const unsigned char* cells);
  // Blanks every cell in the current attribute; cursor to column 1, row 1.
  void clearScreen();
  // 0 hidden, 1 block, 2 the terminal's normal cursor; other values are
  // ignored.
  void setCursorShape(int shape);
  int cursorShape() const { return cursorShape_; }

  // What the renderer needs to catch up with the model. Counters only grow.
  uint64_t scrollCount() const { return scrollCount_; }
  uint64_t clearCount() const { return clearCount_; }
  // The scroll count when the screen was last cleared, and the blank it was
  // cleared with.
  uint64_t scrollCountAtClear() const { return scrollCountAtClear_; }
  Cell clearBlank() const { return clearBlank_; }
  uint64_t bellCount() const { return bellCount_; }
  // True when a cell of `row` may have changed since markClean.
  bool rowDirty(int row) const { return dirty_[physicalRow(row)]; }
  void markClean();
  // Has the renderer look at `row` again, as if its cells had changed.
  void markDirty(int row) { dirty_[physicalRow(row)] = true; }

  // Direct changes for what the terminal did on its own (standard output
  // written to it): a cell set as shown, every cell set alike, a scroll that
  // brings in a last row of `fill`, the cursor put anywhere.
  void setCell(int column, int row, Cell cell);
  void fill(Cell cell);
  void scrollUp(Cell fill);
  void placeCursor(int column, int row);

 private:
  int physicalRow(int row) const {
    int index = top_ + row - 1;
    return index >= rows_ ? index - rows_ : index;
  }
  Cell* rowCells(int row) { return cells_[physicalRow(row)]; }
  const Cell* rowCells(int row) const { return cells_[physicalRow(row)]; }
  void lineFeed();

  int rows_ = 0;
  // The rows form a ring so that a scroll moves no cells: model row 1 is
  // cells_[top_].
  int top_ = 0;
  int column_ = 1;
  int row_ = 0;
  uint8_t attribute_ = 0x07;
  uint8_t attributeFlags_ = kDefaultForeground | kDefaultBackground;
  int cursorShape_ = kCursorNormal;
  uint64_t scrollCount_ = 0;
  uint64_t clearCount_ = 0;
  uint64_t scrollCountAtClear_ = 0;
  uint64_t bellCount_ = 0;
  Cell clearBlank_ = kUnknown;
  bool dirty_[kMaxScreenRows];
  Cell cells_[kMaxScreenRows][kScreenColumns];
};

#endif  // CONSOLE_SCREEN_MODEL_H_
