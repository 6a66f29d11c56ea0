// Every byte sequence the renderer emits, and what it does:
//
//   CR           0d          cursor to column 1; also ends a pending wrap
//   IND          ESC D       the PC's line feed: down one row, same column,
//                            and on the bottom row the screen scrolls up
//   CUU, CUD     ESC [ n A/B cursor up/down n rows (never scrolls)
//   CUF, CUB     ESC [ n C/D cursor right/left n columns
//   ED           ESC [ 2 J   clears the screen in the current background
//   CUP          ESC [ H     cursor to the top left (ED alone leaves it)
//   SGR          ESC [ p m   colours, parameters joined by ';': 0 reset,
//                            30-36 and 90-97 foreground, 39 the terminal's
//                            default foreground, 41-47 background, 49 the
//                            default background, 5 blink, 25 no blink
//   DECAWM       ESC [ ? 7 l autowrap off around our own cells, so that the
//                ESC [ ? 7 h terminal never wraps or scrolls by itself;
//                            back on after them
//   DECTCEM      ESC [ ? 25 l/h
//                            hides/shows the cursor
//   DECSCUSR     ESC [ 1 SP q, ESC [ 0 SP q
//                            blinking block cursor; the default shape
//   BEL          07          the bell
//
// Cells go out as the UTF-8 of their code page 437 glyph, never as their raw
// byte, so the contents of a screen cell can never act on the terminal; a cell
// of a Unicode character goes out as the UTF-8 of that character, encoded here
// from its code point, and only when it is a printable one.

#include "console/terminal_renderer.h"

#include "console/cp437_glyphs.h"
#include "console/utf8_text.h"

namespace {

// The SGR codes of the PC colours, foreground 0 to 15 and background 0 to 7:
// the ANSI order swaps the red and blue bits. The PC's own default, light grey
// on black, is drawn in the terminal's default foreground and background, so
// that text in it and cleared cells carry no colour of their own: on a light
// terminal they show in its colours, not as black bars and pale text.
constexpr int kForegroundCodes[16] = {30, 34, 32, 36, 31, 35, 33, 39,
                                      90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kBackgroundCodes[8] = {49, 44, 42, 46, 41, 45, 43, 47};
constexpr int kDefaultForegroundCode = 39;
constexpr int kDefaultBackgroundCode = 49;

// Bells of one render beyond this many are dropped: a flood of them only rings
// on.
constexpr uint64_t kMaxBellsPerRender = 8;

void appendNumber(ByteBuffer& out, int number) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (length > 0) {
    out += digits[--length];
  }
}

// CSI n <final>
void appendMove(ByteBuffer& out, int count, char final) {
  out += "\x1b[";
  appendNumber(out, count);
  out += final;
}

// The SGR numbers of a cell's colours.
int foregroundCode(const Cell& cell) {
  if (cell.flags & kDefaultForeground) {
    return kDefaultForegroundCode;
  }
  return kForegroundCodes[cell.attribute & 0x0F];
}

int backgroundCode(const Cell& cell) {
  if (cell.flags & kDefaultBackground) {
    return kDefaultBackgroundCode;
  }
  return kBackgroundCodes[(cell.attribute >> 4) & 0x07];
}

bool blinks(const Cell& cell) {
  return (cell.attribute & 0x80) != 0;
}

// True for a character that may go to the terminal as itself: a printable one,
// neither a control character nor a surrogate.
bool sendable(char32_t code) {
  return code >= 0xA0 && code <= 0x10FFFF &&
         !(code >= 0xD800 && code <= 0xDFFF);
}

void appendCharacter(ByteBuffer& out, const Cell& cell) {
  char utf8[kMaxUtf8Bytes];
  int length = cell.unicode != 0 && sendable(cell.unicode)
                   ? encodeUtf8(cell.unicode, utf8)
                   : encodeGlyph(cell.character, utf8);
  out.append(utf8, static_cast<size_t>(length));
}

// The length of the UTF-8 sequence that starts at text[0] (a lead byte), 0 when
// the bytes there are not one: the terminal then drops the byte.
size_t utf8Length(const unsigned char* text, size_t available, char32_t* code) {
  unsigned char lead = text[0];
  size_t length;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (length > available) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) {
      return 0;
    }
    value = (value << 6) | (text[i] & 0x3F);
  }
  *code = value;
  return length;
}

}  // namespace

TerminalRenderer::TerminalRenderer(int modelRows, int columns, int rows,
                                   bool color, bool newlineTranslation)
    : columns_(columns > 0 ? columns : kScreenColumns),
      terminalRows_(rows > 0 ? rows : kDefaultScreenRows),
      color_(color),
      newlineTranslation_(newlineTranslation),
      shown_(modelRows),
      row_(shown_.rows()),
      syncedRow_(shown_.rows()) {}

size_t TerminalRenderer::capacityFor(int modelRows, int terminalRows) {
  return kFixedBytes + kClearBytes + kMoveBytes +
         2 * static_cast<size_t>(terminalRows + modelRows) +
         static_cast<size_t>(modelRows) * kRowBytes;
}

size_t TerminalRenderer::bytesBound(const ScreenModel& model) const {
  size_t bound = kFixedBytes;
  if (model.clearCount() != clears_) {
    bound += kClearBytes;
  }
  if (model.scrollCount() != scrolls_) {
    bound +=
        kMoveBytes + 2 * static_cast<size_t>(terminalRows_ + shown_.rows());
  }
  for (int row = 1; row <= shown_.rows(); ++row) {
    if (model.rowDirty(row)) {
      bound += kRowBytes;
    }
  }
  return bound;
}

void TerminalRenderer::render(ScreenModel& model, ByteBuffer& out) {
  bool moved = false;
  if (model.clearCount() != clears_) {
    renderClear(model, out);
    moved = true;
  }
  if (model.scrollCount() != scrolls_) {
    renderScrolls(model, out);
    moved = true;
  }
  moved = renderCells(model, out) || moved;

  uint64_t bells = model.bellCount() - bells_;
  for (uint64_t i = 0; i < bells && i < kMaxBellsPerRender; ++i) {
    out += '\a';
  }
  bells_ = model.bellCount();

  setCursorShape(out, model.cursorShape());
  // Standard output shows in the current colours; until the program has set
  // one, the terminal's own stand as they are.
  Cell current = model.blank();
  if (colorsKnown_ || foregroundCode(current) != kDefaultForegroundCode ||
      backgroundCode(current) != kDefaultBackgroundCode || blinks(current)) {
    setColors(out, current);
  }

  // Leave the cursor alone when neither it nor the model's cursor has moved:
  // standard output may have left it where the model cannot follow (past column
  // 80, or before a pending wrap), and the next output has to go on from there.
  if (moved || model.cursorColumn() != syncedColumn_ ||
      model.cursorRow() != syncedRow_) {
    int column = model.cursorColumn();
    moveTo(out, model.cursorRow(), column < columns_ ? column : columns_);
  }
  syncedColumn_ = model.cursorColumn();
  syncedRow_ = model.cursorRow();
  model.markClean();
}

void TerminalRenderer::renderClear(const ScreenModel& model, ByteBuffer& out) {
  setColors(out, model.clearBlank());
  out += "\x1b[2J\x1b[H";
  shown_.fill(model.clearBlank());
  row_ = 1;
  column_ = 1;
  columnKnown_ = true;
  pendingWrap_ = false;
  clears_ = model.clearCount();
  scrolls_ = model.scrollCountAtClear();
}

void TerminalRenderer::renderScrolls(const ScreenModel& model,
                                     ByteBuffer& out) {
  // A line feed on the model's last row: the terminal scrolls there too, or,
  // while the model's last row is above the terminal's bottom, moves down,
  // which shifts the model's rows onto the terminal's rows below in the same
  // way. Either way what the new last row shows is not known, so its cells are
  // drawn. Past a screenful of each there is nothing left to follow.
  const int rows = shown_.rows();
  uint64_t scrolls = model.scrollCount() - scrolls_;
  uint64_t sent = static_cast<uint64_t>(terminalRows_ + rows);
  sent = scrolls < sent ? scrolls : sent;
  moveTo(out, rows, columnKnown_ ? column_ : 1);
  for (uint64_t i = 0; i < sent; ++i) {
    out +=
        "\x1b"
        "D";
    if (i < static_cast<uint64_t>(rows)) {
      shown_.scrollUp(kUnknown);
    }
  }
  scrolls_ = model.scrollCount();
}

bool TerminalRenderer::renderCells(const ScreenModel& model, ByteBuffer& out) {
  const int drawnColumns =
      columns_ < kScreenColumns ? columns_ : kScreenColumns;
  bool autowrapOff = false;
  for (int row = 1; row <= shown_.rows(); ++row) {
    if (!model.rowDirty(row)) {
      continue;
    }
    for (int column = 1; column <= drawnColumns; ++column) {
      const Cell& cell = model.cell(column, row);
      if (cell == shown_.cell(column, row) || (cell.flags & kUnknownCell)) {
        continue;
      }
      if (!autowrapOff) {
        out += "\x1b[?7l";
        autowrapOff = true;
      }
      moveTo(out, row, column);
      setColors(out, cell);
      appendCharacter(out, cell);
      shown_.setCell(column, row, cell);
      if (column == columns_) {
        // Terminals disagree on where the cursor rests after the last column.
        columnKnown_ = false;
      } else {
        ++column_;
      }
    }
  }
  if (autowrapOff) {
    out += "\x1b[?7h";
  }
  return autowrapOff;
}

void TerminalRenderer::forgetTerminal(ScreenModel& model) {
  shown_.fill(kUnknown);
  row_ = model.cursorRow();
  columnKnown_ = false;
  pendingWrap_ = false;
  syncedColumn_ = model.cursorColumn();
  syncedRow_ = model.cursorRow();
  colorsKnown_ = false;
  visible_ = true;
  blockShown_ = false;
  clears_ = model.clearCount();
  scrolls_ = model.scrollCount();
  bells_ = model.bellCount();
  model.markDirty(model.cursorRow());
}

void TerminalRenderer::moveTo(ByteBuffer& out, int row, int column) {
  if (!columnKnown_ || pendingWrap_) {
    out += '\r';
    column_ = 1;
    columnKnown_ = true;
    pendingWrap_ = false;
  }
  if (row < row_) {
    appendMove(out, row_ - row, 'A');
  } else if (row > row_) {
    // The rows below are on the terminal: the model's last row never lies below
    // its bottom.
    appendMove(out, row - row_, 'B');
  }
  row_ = row;
  if (column == column_) {
    return;
  }
  if (column == 1) {
    out += '\r';
  } else if (column > column_) {
    appendMove(out, column - column_, 'C');
  } else {
    appendMove(out, column_ - column, 'D');
  }
  column_ = column;
}

void TerminalRenderer::setColors(ByteBuffer& out, const Cell& cell) {
  if (!color_) {
    return;
  }
  int foreground = foregroundCode(cell);
  int background = backgroundCode(cell);
  bool blink = blinks(cell);
  int oldForeground = foregroundCode(colors_);
  int oldBackground = backgroundCode(colors_);
  bool oldBlink = blinks(colors_);
  if (colorsKnown_ && foreground == oldForeground &&
      background == oldBackground && blink == oldBlink) {
    return;
  }
  out += "\x1b[";
  bool first = true;
  auto part = [&](int code) {
    if (!first) {
      out += ';';
    }
    appendNumber(out, code);
    first = false;
  };
  if (!colorsKnown_) {
    // Reset whatever the shell left set, then add what differs from the
    // defaults.
    part(0);
    if (foreground != kDefaultForegroundCode) {
      part(foreground);
    }
    if (background != kDefaultBackgroundCode) {
      part(background);
    }
    if (blink) {
      part(5);
    }
  } else {
    if (foreground != oldForeground) {
      part(foreground);
    }
    if (background != oldBackground) {
      part(background);
    }
    if (blink != oldBlink) {
      part(blink ? 5 : 25);
    }
  }
  out += 'm';
  colors_ = cell;
  colorsKnown_ = true;
}

void TerminalRenderer::setCursorShape(ByteBuffer& out, int shape) {
  if (shape == kCursorBlock && !blockShown_) {
    out += "\x1b[1 q";
    blockShown_ = true;
  } else if (shape == kCursorNormal && blockShown_) {
    out += "\x1b[0 q";
    blockShown_ = false;
  }
  bool visible = shape != kCursorHidden;
  if (visible != visible_) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    visible_ = visible;
  }
}

void TerminalRenderer::lineDownForOutput(ScreenModel& model, int& row) {
  if (row < shown_.rows()) {
    ++row;
    return;
  }
  // The terminal scrolls (or moves down onto a row below the model's): both
  // screens follow without anything to send. The new row is blank on the PC
  // screen; what the terminal shows there is not known, so the next render
  // draws it.
  model.scrollUp(model.blank());
  shown_.scrollUp(kUnknown);
  ++scrolls_;
}

void TerminalRenderer::recordOutput(ScreenModel& model, const char* text,
                                    size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  const Cell pen = model.blank();
  int row = row_;
  int column = columnKnown_ ? column_ : model.cursorColumn();
  if (column > columns_) {
    column = columns_;
  }
  bool pending = pendingWrap_;
  bool sure = true;
  for (size_t i = 0; i < length; ++i) {
    unsigned char byte = bytes[i];
    if (byte == '\r') {
      column = 1;
      pending = false;
      sure = true;
    } else if (byte == '\n' || byte == '\v' || byte == '\f') {
      // Only a line feed is translated; like IND, a bare one keeps a pending
      // wrap.
      if (byte == '\n' && newlineTranslation_) {
        column = 1;
        pending = false;
        sure = true;
      }
      lineDownForOutput(model, row);
    } else if (byte == '\b') {
      if (pending) {
        pending = false;
        sure = false;
      } else if (column > 1) {
        --column;
      }
    } else if (byte == '\t') {
      if (pending) {
        sure = false;
      } else {
        int stop = (column - 1) / 8 * 8 + 9;
        column = stop < columns_ ? stop : columns_;
      }
    } else if (byte == 0x1B) {
      // An escape sequence in the text: skip it; where it moves the cursor is
      // not followed.
      if (i + 1 < length && bytes[i + 1] == '[') {
        i += 2;
        while (i < length && (bytes[i] < 0x40 || bytes[i] > 0x7E)) {
          ++i;
        }
      } else {
        ++i;
      }
      sure = false;
    } else if (byte < 0x20 || byte == 0x7F) {
      // BEL and the other control bytes draw nothing and do not move the
      // cursor.
    } else {
      int character = byte;
      if (byte >= 0x80) {
        char32_t code = 0;
        size_t sequence = utf8Length(bytes + i, length - i, &code);
        if (sequence == 0) {
          continue;  // the terminal drops a byte that is not UTF-8
        }
        i += sequence - 1;
        character = cp437FromGlyph(code);
      }
      if (pending) {
        column = 1;
        pending = false;
        lineDownForOutput(model, row);
      }
      if (column <= kScreenColumns) {
        Cell cell = pen;
        if (character >= 0) {
          cell.character = static_cast<uint8_t>(character);
        } else {
          cell = kUnknown;  // a character no screen byte shows
        }
        model.setCell(column, row, cell);
        shown_.setCell(column, row, cell);
      }
      if (column == columns_) {
        pending = true;
      } else {
        ++column;
      }
    }
  }
  row_ = row;
  column_ = column;
  columnKnown_ = sure;
  pendingWrap_ = pending;
  int modelColumn = column < kScreenColumns ? column : kScreenColumns;
  model.placeCursor(modelColumn, row);
  syncedColumn_ = modelColumn;
  syncedRow_ = row;
}
