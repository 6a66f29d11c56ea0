// Placeholder console: keeps the cursor and draws nothing. The screen model and
// the terminal renderer replace it.

#include "console/console.h"

#include <cstdarg>
#include <cstdlib>

struct Console::State {
  int rows = 25;
  int row = 25;
  int column = 1;
  FILE* out = stdout;
};

Console* Console::openProcessConsole() {
  static Console console;
  return &console;
}

Console::Console(int rows, FILE* out) : state_(new State) {
  state_->rows = rows;
  state_->row = rows;
  state_->out = out;
}

Console::~Console() {
  delete state_;
}

void Console::setTextColor(int) {}
void Console::setTextBackground(int) {}
void Console::screenPrintf(const char*, ...) {}
void Console::moveCursor(int column, int row) {
  if (column >= 1 && column <= 80 && row >= 1 && row <= state_->rows) {
    state_->column = column;
    state_->row = row;
  }
}
int Console::cursorRow() const {
  return state_->row;
}
int Console::cursorColumn() const {
  return state_->column;
}
void Console::putCells(int, int, int, int, const unsigned char*) {}
void Console::clearScreen() {
  state_->row = 1;
  state_->column = 1;
}
void Console::setCursorShape(int) {}

void Console::printOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(state_->out, format, args);
  va_end(args);
}

void Console::flush() {}
bool Console::drawsOnTerminal() const {
  return false;
}
