// The fatal-error reporters. Every fatal condition of the run ends in
// memoryError, openError or fatalError (or one of their forms below): each
// resets the screen, writes one message and ends the process with status 1.
// How a message reaches the user and how the screen is reset are main's to
// say, through the hooks it installs at start-up (the console prints the names
// of a message made safe for a terminal); until then a message goes to stdout
// as it is and nothing is reset. The module depends on nothing, so that the
// lowest code (the list) may report.

#ifndef REPORT_REPORTERS_H_
#define REPORT_REPORTERS_H_

struct ReportHooks {
  // Writes the message `format`, whose %s arguments, `first`, `second` and
  // `third` (empty when the format has two), are names (a file name, a
  // location, a reason); takes %s and %% only.
  void (*print)(const char* format, const char* first, const char* second,
                const char* third);
  // Resets the screen before a reporter ends the process; may be null.
  void (*resetScreen)();
};

// Replaces the hooks; a null print hook brings back plain stdout.
void installReportHooks(const ReportHooks& hooks);

// A thread's own way out of a fatal condition, for code that must not end the
// process (the library's callers): while one is set on a thread, a reporter
// called there calls it with the message's format and names instead of
// printing and exiting. It must not return: it throws. Returns the escape set
// before, for the caller to put back.
using ReportEscape = void (*)(const char* format, const char* first,
                              const char* second);
ReportEscape setThreadReportEscape(ReportEscape escape);

[[noreturn]] void memoryError(const char* location, const char* item);
[[noreturn]] void openError(const char* location, const char* fileName);
[[noreturn]] void fatalError(const char* location, const char* text);
// fatalError with the text "unable to read " and the file name, for a file that
// fails while it is read; the text is never built, so no allocation is needed.
[[noreturn]] void readError(const char* location, const char* fileName);
// fatalError with the text "cannot edit ", the file name, " in place: " and
// the reason, for a file that cannot be edited in place.
[[noreturn]] void inPlaceError(const char* location, const char* fileName,
                               const char* reason);

// The failure lines of a run that completed: "unable to write" or "unable to
// read" and the file name, as an error message after the count. The screen is
// not reset, so that the count stays in view, and the process goes on to its
// exit status.
void reportWriteFailure(const char* location, const char* fileName);
void reportReadFailure(const char* location, const char* fileName);
// The same with the reason after the location ("unable to write notes.txt in
// main: Operation not permitted"), and for a source that changed during an
// in-place run ("notes.txt changed during the run in main").
void reportWriteFailure(const char* location, const char* fileName,
                        const char* reason);
void reportChanged(const char* location, const char* fileName);

#endif  // REPORT_REPORTERS_H_
