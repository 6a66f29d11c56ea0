#include "report/reporters.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace {

Console* reporterConsole = nullptr;

constexpr int kStatusColumns = kScreenColumns;
constexpr unsigned char kStatusAttribute = 0x07;  // light grey on black

// The message formats; the reporters print them directly, so that reporting a
// failed allocation needs no allocation of its own. Their arguments are shown
// as names: on a terminal, a file name cannot act on it.
constexpr const char kMemoryErrorFormat[] =
    "\n\nERROR: unable to allocate memory for %s in %s\n";
constexpr const char kOpenErrorFormat[] =
    "\n\nERROR: unable to open %s in %s\n";
constexpr const char kFatalErrorFormat[] = "\n\nERROR: %s in %s\n";
constexpr const char kReadErrorFormat[] =
    "\n\nERROR: unable to read %s in %s\n";
constexpr const char kWriteErrorFormat[] =
    "\n\nERROR: unable to write %s in %s\n";
constexpr const char kInPlaceErrorFormat[] =
    "\n\nERROR: cannot edit %s in place: %s in %s\n";
constexpr const char kWriteReasonFormat[] =
    "\n\nERROR: unable to write %s in %s: %s\n";
constexpr const char kChangedFormat[] =
    "\n\nERROR: %s changed during the run in %s\n";

// A missing third argument is an empty string the format does not use.
std::string formatText(const char* format, const char* first,
                       const char* second, const char* third = "") {
  int length = std::snprintf(nullptr, 0, format, first, second, third);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, format, first, second, third);
  return text;
}

void printMessage(const char* format, const char* first, const char* second,
                  const char* third = "") {
  if (reporterConsole != nullptr) {
    reporterConsole->printMessage(format, first, second, third);
  } else {
    std::printf(format, first, second, third);
  }
}

[[noreturn]] void report(const char* format, const char* first,
                         const char* second, const char* third = "") {
  if (reporterConsole != nullptr) {
    resetScreen(*reporterConsole);
  }
  printMessage(format, first, second, third);
  // The ordinary exit flushes and closes every stream still open; nothing else
  // is undone.
  std::exit(1);
}

}  // namespace

void installReporterConsole(Console* console) {
  reporterConsole = console;
}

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

std::string memoryErrorText(const char* location, const char* item) {
  return formatText(kMemoryErrorFormat, item, location);
}

std::string openErrorText(const char* location, const char* fileName) {
  return formatText(kOpenErrorFormat, fileName, location);
}

std::string fatalErrorText(const char* location, const char* text) {
  return formatText(kFatalErrorFormat, text, location);
}

std::string writeFailureText(const char* location, const char* fileName) {
  return formatText(kWriteErrorFormat, fileName, location);
}

std::string readFailureText(const char* location, const char* fileName) {
  return formatText(kReadErrorFormat, fileName, location);
}

std::string inPlaceErrorText(const char* location, const char* fileName,
                             const char* reason) {
  return formatText(kInPlaceErrorFormat, fileName, reason, location);
}

std::string writeFailureText(const char* location, const char* fileName,
                             const char* reason) {
  return formatText(kWriteReasonFormat, fileName, location, reason);
}

std::string changedText(const char* location, const char* fileName) {
  return formatText(kChangedFormat, fileName, location);
}

void memoryError(const char* location, const char* item) {
  report(kMemoryErrorFormat, item, location);
}

void openError(const char* location, const char* fileName) {
  report(kOpenErrorFormat, fileName, location);
}

void fatalError(const char* location, const char* text) {
  report(kFatalErrorFormat, text, location);
}

void readError(const char* location, const char* fileName) {
  report(kReadErrorFormat, fileName, location);
}

void inPlaceError(const char* location, const char* fileName,
                  const char* reason) {
  report(kInPlaceErrorFormat, fileName, reason, location);
}

void reportWriteFailure(const char* location, const char* fileName) {
  printMessage(kWriteErrorFormat, fileName, location);
}

void reportReadFailure(const char* location, const char* fileName) {
  printMessage(kReadErrorFormat, fileName, location);
}

void reportWriteFailure(const char* location, const char* fileName,
                        const char* reason) {
  printMessage(kWriteReasonFormat, fileName, location, reason);
}

void reportChanged(const char* location, const char* fileName) {
  printMessage(kChangedFormat, fileName, location);
}
