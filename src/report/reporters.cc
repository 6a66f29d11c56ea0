#include "report/reporters.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The message formats; the reporters print them directly, so that reporting a
// failed allocation needs no allocation of its own.
constexpr const char kMemoryErrorFormat[] =
    "\n\nERROR: unable to allocate memory for %s in %s\n";
constexpr const char kOpenErrorFormat[] =
    "\n\nERROR: unable to open %s in %s\n";
constexpr const char kFatalErrorFormat[] = "\n\nERROR: %s in %s\n";
constexpr const char kReadErrorFormat[] =
    "\n\nERROR: unable to read %s in %s\n";
constexpr const char kWriteErrorFormat[] =
    "\n\nERROR: unable to write %s in %s\n";

ReportHooks hooks{nullptr, nullptr};
thread_local ReportEscape threadEscape = nullptr;

void printMessage(const char* format, const char* first, const char* second) {
  if (hooks.print != nullptr) {
    hooks.print(format, first, second);
  } else {
    std::printf(format, first, second);
  }
}

[[noreturn]] void report(const char* format, const char* first,
                         const char* second) {
  if (threadEscape != nullptr) {
    threadEscape(format, first, second);
  }
  if (hooks.resetScreen != nullptr) {
    hooks.resetScreen();
  }
  printMessage(format, first, second);
  // The ordinary exit flushes and closes every stream still open; nothing else
  // is undone.
  std::exit(1);
}

}  // namespace

void installReportHooks(const ReportHooks& installed) {
  hooks = installed;
}

ReportEscape setThreadReportEscape(ReportEscape escape) {
  const ReportEscape before = threadEscape;
  threadEscape = escape;
  return before;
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

void reportWriteFailure(const char* location, const char* fileName) {
  printMessage(kWriteErrorFormat, fileName, location);
}

void reportReadFailure(const char* location, const char* fileName) {
  printMessage(kReadErrorFormat, fileName, location);
}
