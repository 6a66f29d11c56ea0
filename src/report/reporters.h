// The fatal-error reporters and the status line. Every fatal condition of the
// run ends in memoryError, openError or fatalError: each resets the screen,
// writes one message to standard output and ends the process with status 1.
// The names in a message (file names, the text of fatalError) are printed
// through Console::printMessage: where standard output is a terminal, their
// control bytes show as '?'. A message that does not end the run uses
// printMessage itself.

#ifndef REPORT_REPORTERS_H_
#define REPORT_REPORTERS_H_

#include <string>

class Console;

// The console the reporters reset and print through; until one is installed
// they print straight to stdout and reset nothing.
void installReporterConsole(Console* console);

// Light grey on black (drawn in the terminal's own colours), the normal
// cursor, a cleared screen with the cursor at the top left.
void resetScreen(Console& console);

// Blanks columns 1 to 80 of the cursor's row in light grey on black (drawn in
// the terminal's own colours) and puts the cursor in column 1 of that row; the
// colours set for screen output are not touched.
void clearStatusLine(Console& console);

// The message texts, each starting with two line feeds and ending with one.
std::string memoryErrorText(const char* location, const char* item);
std::string openErrorText(const char* location, const char* fileName);
std::string fatalErrorText(const char* location, const char* text);
std::string writeFailureText(const char* location, const char* fileName);
std::string readFailureText(const char* location, const char* fileName);
// The in-place texts: a refusal that names its reason, a write failure with
// its reason, and a source that changed while it was edited.
std::string inPlaceErrorText(const char* location, const char* fileName,
                             const char* reason);
std::string writeFailureText(const char* location, const char* fileName,
                             const char* reason);
std::string changedText(const char* location, const char* fileName);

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
// read" and the file name, as an error message on standard output after the
// count. The screen is not reset, so that the count stays in view, and the
// process goes on to its exit status.
void reportWriteFailure(const char* location, const char* fileName);
void reportReadFailure(const char* location, const char* fileName);
// The same with the reason after the location ("unable to write notes.txt in
// main: Operation not permitted"), and for a source that changed during an
// in-place run ("notes.txt changed during the run in main").
void reportWriteFailure(const char* location, const char* fileName,
                        const char* reason);
void reportChanged(const char* location, const char* fileName);

#endif  // REPORT_REPORTERS_H_
