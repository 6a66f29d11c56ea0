#include "console/status_line.h"

#include "console/console.h"

namespace {

constexpr int kStatusColumns = kScreenColumns;
constexpr unsigned char kStatusAttribute = 0x07;  // light grey on black

}  // namespace

void resetScreen(Console& console) {
  console.setTextColor(kLightGrey);
  console.setTextBackground(kBlack);
  console.setCursorShape(kCursorNormal);
  console.clearScreen();
}

void clearStatusLine(Console& console) {
  unsigned char cells[kStatusColumns * 2];
  for (int i = 0; i < kStatusColumns; ++i) {
    cells[2 * i] = 0;
    cells[2 * i + 1] = kStatusAttribute;
  }
  console.putCells(1, console.cursorRow(), kStatusColumns, console.cursorRow(),
                   cells);
  console.moveCursor(1, console.cursorRow());
}
