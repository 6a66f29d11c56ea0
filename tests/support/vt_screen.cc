#include "support/vt_screen.h"

#include <cstdlib>

#include "console/cp437_glyphs.h"

namespace {

// ANSI colour index to PC colour; the swap of red and blue is its own inverse.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kLightGreyColor = 7;
constexpr int kBlackColor = 0;

int firstNumber(const std::string& parameters, int fallback) {
  if (parameters.empty()) {
    return fallback;
  }
  int value = std::atoi(parameters.c_str());
  return value == 0 ? fallback : value;
}

// What a terminal shows for a model's cell: its character, and its colours, the
// PC's light grey on black as the terminal's own.
VtCell shownAs(const Cell& wanted) {
  int foreground = wanted.attribute & 0x0F;
  int background = (wanted.attribute >> 4) & 0x07;
  VtCell shown;
  shown.code =
      wanted.unicode != 0 ? wanted.unicode : cp437Glyph(wanted.character);
  shown.foreground =
      (wanted.flags & kDefaultForeground) || foreground == kLightGreyColor
          ? -1
          : foreground;
  shown.background =
      (wanted.flags & kDefaultBackground) || background == kBlackColor
          ? -1
          : background;
  shown.blink = (wanted.attribute & 0x80) != 0;
  shown.written = true;
  return shown;
}

// A blank shows only its background, and a blank that a clear left looks the
// same as one drawn; every other cell must be as it was drawn.
bool looksAlike(const VtCell& shown, const VtCell& wanted) {
  if (wanted.code == U' ') {
    return shown.code == U' ' && shown.background == wanted.background;
  }
  return shown == wanted;
}

}  // namespace

std::string utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

VtScreen::VtScreen(int columns, int rows, int startRow)
    : columns_(columns),
      rows_(rows),
      cells_(static_cast<size_t>(columns * rows)),
      row_(startRow) {}

void VtScreen::feed(const std::string& bytes, bool translateNewlines) {
  for (unsigned char byte : bytes) {
    if (byte == 0x18) {  // CAN ends any sequence
      state_ = State::kGround;
      continuation_ = 0;
      continue;
    }
    if (state_ == State::kEscape) {
      state_ = State::kGround;
      if (byte == 'D') {
        lineFeed();
      } else if (byte == '[') {
        state_ = State::kCsi;
        parameters_.clear();
      }
      continue;
    }
    if (state_ == State::kCsi) {
      if (byte >= 0x20 && byte <= 0x3F) {
        parameters_ += static_cast<char>(byte);
      } else {
        state_ = State::kGround;
        csi(static_cast<char>(byte), parameters_);
      }
      continue;
    }
    if (continuation_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (byte & 0x3F);
        if (--continuation_ == 0) {
          put(code_);
        }
        continue;
      }
      continuation_ =
          0;  // a broken sequence is dropped; this byte stands alone
    }
    if (byte == 0x1B) {
      state_ = State::kEscape;
    } else if (byte == '\r') {
      column_ = 1;
      pendingWrap_ = false;
    } else if (byte == '\n') {
      if (translateNewlines) {
        column_ = 1;
        pendingWrap_ = false;
      }
      lineFeed();
    } else if (byte == '\b') {
      if (pendingWrap_) {
        pendingWrap_ = false;
      } else if (column_ > 1) {
        --column_;
      }
    } else if (byte == '\t') {
      int stop = (column_ - 1) / 8 * 8 + 9;
      column_ = stop < columns_ ? stop : columns_;
    } else if (byte < 0x20 || byte == 0x7F) {
      // BEL and the other control bytes draw nothing
    } else if (byte < 0x80) {
      put(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      code_ = byte & 0x1F;
      continuation_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      code_ = byte & 0x0F;
      continuation_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      code_ = byte & 0x07;
      continuation_ = 3;
    }
  }
}

void VtScreen::put(char32_t code) {
  if (pendingWrap_ && autowrap_) {
    column_ = 1;
    pendingWrap_ = false;
    lineFeed();
  }
  VtCell& target = cells_[(row_ - 1) * columns_ + column_ - 1];
  target = {code, foreground_, background_, blink_, true};
  if (column_ < columns_) {
    ++column_;
  } else if (autowrap_) {
    pendingWrap_ = true;
  }
}

void VtScreen::lineFeed() {
  // Like the terminals tried, a line feed keeps a pending wrap.
  if (row_ < rows_) {
    ++row_;
  } else {
    scroll();
  }
}

void VtScreen::scroll() {
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  VtCell blank;
  blank.background = background_;
  cells_.insert(cells_.end(), static_cast<size_t>(columns_), blank);
  ++scrolls_;
}

void VtScreen::csi(char final, const std::string& parameters) {
  int count = firstNumber(parameters, 1);
  if (final == 'A' || final == 'B' || final == 'C' || final == 'D') {
    pendingWrap_ = false;
  }
  switch (final) {
    case 'A':
      row_ = row_ - count < 1 ? 1 : row_ - count;
      break;
    case 'B':
      row_ = row_ + count > rows_ ? rows_ : row_ + count;
      break;
    case 'C':
      column_ = column_ + count > columns_ ? columns_ : column_ + count;
      break;
    case 'D':
      column_ = column_ - count < 1 ? 1 : column_ - count;
      break;
    case 'H': {
      int row = firstNumber(parameters, 1);
      size_t semicolon = parameters.find(';');
      int column = semicolon == std::string::npos
                       ? 1
                       : firstNumber(parameters.substr(semicolon + 1), 1);
      row_ = row > rows_ ? rows_ : row;
      column_ = column > columns_ ? columns_ : column;
      pendingWrap_ = false;
      break;
    }
    case 'J':
      if (parameters == "2") {
        VtCell blank;
        blank.background = background_;
        for (VtCell& cell : cells_) {
          cell = blank;
        }
      }
      break;
    case 'm':
      sgr(parameters);
      break;
    case 'h':
    case 'l':
      if (parameters == "?7") {
        autowrap_ = final == 'h';
      } else if (parameters == "?25") {
        visible_ = final == 'h';
      }
      break;
    default:
      break;
  }
}

void VtScreen::sgr(const std::string& parameters) {
  size_t start = 0;
  while (start <= parameters.size()) {
    size_t end = parameters.find(';', start);
    if (end == std::string::npos) {
      end = parameters.size();
    }
    int code = std::atoi(parameters.substr(start, end - start).c_str());
    if (code == 0) {
      foreground_ = -1;
      background_ = -1;
      blink_ = false;
    } else if (code >= 30 && code <= 37) {
      foreground_ = kAnsiToPc[code - 30];
    } else if (code >= 90 && code <= 97) {
      foreground_ = 8 + kAnsiToPc[code - 90];
    } else if (code == 39) {
      foreground_ = -1;
    } else if (code >= 40 && code <= 47) {
      background_ = kAnsiToPc[code - 40];
    } else if (code == 49) {
      background_ = -1;
    } else if (code == 5) {
      blink_ = true;
    } else if (code == 25) {
      blink_ = false;
    }
    start = end + 1;
  }
}

std::string VtScreen::rowText(int row) const {
  int last = 0;
  for (int column = 1; column <= columns_; ++column) {
    if (cell(column, row).written) {
      last = column;
    }
  }
  std::string text;
  for (int column = 1; column <= last; ++column) {
    text += utf8(cell(column, row).code);
  }
  return text;
}

std::string VtScreen::differenceFrom(const VtScreen& other) const {
  if (column_ != other.column_ || row_ != other.row_) {
    return "cursor at column " + std::to_string(column_) + " row " +
           std::to_string(row_) + " against column " +
           std::to_string(other.column_) + " row " + std::to_string(other.row_);
  }
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      if (!(cell(column, row) == other.cell(column, row))) {
        return "cell at column " + std::to_string(column) + " row " +
               std::to_string(row) + ": \"" + rowText(row) + "\" against \"" +
               other.rowText(row) + "\"";
      }
    }
  }
  return "";
}

std::string VtScreen::differenceFromModel(const ScreenModel& model,
                                          int rowOffset, bool colors) const {
  for (int row = 1; row <= model.rows(); ++row) {
    int shownRow = row + rowOffset;
    if (shownRow < 1 || shownRow > rows_) {
      continue;
    }
    int columns = columns_ < kScreenColumns ? columns_ : kScreenColumns;
    for (int column = 1; column <= columns; ++column) {
      const Cell& wanted = model.cell(column, row);
      if (wanted.flags & kUnknownCell) {
        continue;
      }
      VtCell shown = shownAs(wanted);
      if (!colors) {
        shown.foreground = -1;
        shown.background = -1;
        shown.blink = false;
      }
      if (!looksAlike(cell(column, shownRow), shown)) {
        return "model row " + std::to_string(row) + " column " +
               std::to_string(column) + " is not shown: terminal row reads \"" +
               rowText(shownRow) + "\"";
      }
    }
  }
  return "";
}
