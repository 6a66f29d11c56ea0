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
constexpr const char kInPlaceErrorFormat[] =
    "\n\nERROR: cannot edit %s in place: %s in %s\n";
constexpr const char kWriteReasonFormat[] =
    "\n\nERROR: unable to write %s in %s: %s\n";
constexpr const char kChangedFormat[] =
    "\n\nERROR: %s changed during the run in %s\n";

ReportHooks hooks{nullptr, nullptr};
thread_local ReportEscape threadEscape = nullptr;

// A missing third name is an empty string the format does not use.
void printMessage(const char* format, const char* first, const char* second,
                  const char* third = "") {
  if (hooks.print != nullptr) {
    hooks.print(format, first, second, third);
  } else {
    std::printf(format, first, second, third);
  }
}

[[noreturn]] void report(const char* format, const char* first,
                         const char* second, const char* third = "") {
  if (threadEscape != nullptr) {
    threadEscape(format, first, second);
  }
  if (hooks.resetScreen != nullptr) {
    hooks.resetScreen();
  }
  printMessage(format, first, second, third);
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
