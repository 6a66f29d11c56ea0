/*
 * Applies text, cursor moves, fills and scrolls to a ring of rows, where top_ says which stored
 * row is shown first. Drawing marks the stored row dirty, while scrolls, clears and bells are
 * counted, so a renderer can tell what has changed. markClean resets the flags but leaves the
 * counters. Rows and columns are 1-based, and physicalRow turns a row into its ring index.
 */
#include "console/screen_model.h"

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kBell = '\a';
constexpr char kBackspace = '\b';

}  // namespace

ScreenModel::ScreenModel(int rows) {
  reset(rows);
}

void ScreenModel::reset(int rows) {
  rows_ = rows >= 1 && rows <= kMaxScreenRows ? rows : kDefaultScreenRows;
  top_ = 0;
  column_ = 1;
  row_ = rows_;
  attribute_ = 0x07;
  attributeFlags_ = kDefaultForeground | kDefaultBackground;
  cursorShape_ = kCursorNormal;
  scrollCount_ = 0;
  clearCount_ = 0;
  scrollCountAtClear_ = 0;
  bellCount_ = 0;
  clearBlank_ = kUnknown;
  for (int r = 0; r < rows_; ++r) {
    dirty_[r] = false;
    for (Cell& cell : cells_[r]) {
      cell = kUnknown;
    }
  }
}

void ScreenModel::setTextColor(int color) {
  attribute_ = static_cast<uint8_t>((attribute_ & 0xF0) | (color & 0x0F));
  attributeFlags_ &= static_cast<uint8_t>(~kDefaultForeground);
}

void ScreenModel::setTextBackground(int color) {
  // The mask 0x8F also keeps the blink bit: 0x87 with colour 1 becomes 0x97.
  attribute_ =
      static_cast<uint8_t>((attribute_ & 0x8F) | ((color & 0x07) << 4));
  attributeFlags_ &= static_cast<uint8_t>(~kDefaultBackground);
}

void ScreenModel::write(const char* text, size_t length) {
  const Cell pen = blank();
  Cell* line = rowCells(row_);
  for (size_t i = 0; i < length; ++i) {
    char byte = text[i];
    switch (byte) {
      case kCarriageReturn:
        column_ = 1;
        break;
      case kLineFeed:
        lineFeed();
        // The line feed changed row_ or turned the ring, so the old pointer no longer names the
        // cursor's row.
        line = rowCells(row_);
        break;
      case kBell:
        ++bellCount_;
        break;
      case kBackspace:
        if (column_ > 1) {
          --column_;
        }
        break;
      default:
        line[column_ - 1] = {static_cast<uint8_t>(byte), pen.attribute,
                             pen.flags};
        // Marked before the wrap below, which may move row_ on to another row.
        dirty_[physicalRow(row_)] = true;
        // The PC screen wraps at once: the cursor never rests past column 80.
        if (++column_ > kScreenColumns) {
          column_ = 1;
          lineFeed();
          line = rowCells(row_);
        }
        break;
    }
  }
}

void ScreenModel::lineFeed() {
  if (row_ < rows_) {
    ++row_;
  } else {
    scrollUp(blank());
  }
}

void ScreenModel::putInRow(uint8_t character, char32_t unicode) {
  const Cell pen = blank();
  // At column 80 the cursor stays put, so a further call overwrites this cell.
  rowCells(row_)[column_ - 1] = {character, pen.attribute, pen.flags, unicode};
  dirty_[physicalRow(row_)] = true;
  if (column_ < kScreenColumns) {
    ++column_;
  }
}

void ScreenModel::moveCursor(int column, int row) {
  if (column >= 1 && column <= kScreenColumns && row >= 1 && row <= rows_) {
    column_ = column;
    row_ = row;
  }
}

void ScreenModel::putCells(int left, int top, int right, int bottom,
                           const unsigned char* cells) {
  int width = right - left + 1;
  if (width <= 0 || bottom < top) {
    return;
  }
  for (int row = top; row <= bottom; ++row) {
    // Counted from the unclipped top, so rows off the screen still use up their data: with top 0,
    // row 1 reads the second row of cells.
    const unsigned char* source = cells + 2 * width * (row - top);
    if (row < 1 || row > rows_) {
      continue;
    }
    // Clip the row to the screen first, so that the copy is one plain loop.
    int first = left < 1 ? 1 : left;
    int last = right > kScreenColumns ? kScreenColumns : right;
    Cell* line = rowCells(row);
    // With left -1, first is 1 and two cells, 4 bytes, are skipped.
    const unsigned char* from = source + 2 * (first - left);
    for (int column = first; column <= last; ++column, from += 2) {
      line[column - 1] = {from[0], from[1], 0};
    }
    dirty_[physicalRow(row)] = true;
  }
}

void ScreenModel::clearScreen() {
  clearBlank_ = blank();
  fill(clearBlank_);
  column_ = 1;
  row_ = 1;
  ++clearCount_;
  scrollCountAtClear_ = scrollCount_;
}

void ScreenModel::setCursorShape(int shape) {
  if (shape == kCursorHidden || shape == kCursorBlock ||
      shape == kCursorNormal) {
    cursorShape_ = shape;
  }
}

void ScreenModel::markClean() {
  for (int r = 0; r < rows_; ++r) {
    dirty_[r] = false;
  }
}

void ScreenModel::setCell(int column, int row, Cell cell) {
  rowCells(row)[column - 1] = cell;
  dirty_[physicalRow(row)] = true;
}

void ScreenModel::fill(Cell cell) {
  for (int r = 0; r < rows_; ++r) {
    for (Cell& each : cells_[r]) {
      each = cell;
    }
    dirty_[r] = true;
  }
  // All rows are now alike, so the ring can restart at 0 without moving cells.
  top_ = 0;
}

void ScreenModel::scrollUp(Cell fill) {
  // The old top row becomes the new bottom row.
  int old = top_;
  top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
  for (Cell& cell : cells_[old]) {
    cell = fill;
  }
  // Dirty flags belong to stored rows and move with them, so only the reused row needs marking;
  // the counter reports the shift of the others.
  dirty_[old] = true;
  ++scrollCount_;
}

// Unlike moveCursor this checks nothing: the caller must give a position on the screen, since
// write and putInRow index cells with it.
void ScreenModel::placeCursor(int column, int row) {
  column_ = column;
  row_ = row;
}
