// In-place editing as the run does it, for a destination that is the source
// itself: the file machinery is files/in_place_edit.h; here each of its
// failures gets the run's message and status, and the run's order is kept:
// the lock before the first byte is read, the refusals before any file is
// touched, and after the count, which reaches standard output before the
// commit, the rename with the ending signals held back until the exit. So a
// run whose file was rewritten exits 0, and a run that exits otherwise left
// the file as it was.

#ifndef DRIVER_IN_PLACE_H_
#define DRIVER_IN_PLACE_H_

#include <sys/stat.h>

class InPlaceEdit;

// True when `name`, or a symbolic link it leads through, lies on the proc file
// system: /proc/..., /dev/stdin, /dev/fd/N and links to them.
bool reachedThroughProc(const char* name);

// True when `destName` names the source file itself and is not a terminal or
// a socket (which the run reads and writes at once): the same name as
// `srceName`, or a name of the file opened as the source (status `source`),
// or of the file `srceName` names now, which another in-place run may have
// put there since the source was opened.
bool namesTheSource(const char* destName, const char* srceName,
                    const struct stat& source);

// Starts the edit of the file `destName` names: opens its directory, opens
// the file and waits for its lock. Ends the process through fatalError when
// the file cannot be edited in place (not a regular file, reached through
// /proc or /dev/fd) and through inPlaceError for any other failure. Closes
// `sourceFd` and returns the locked file's descriptor, which the run reads.
int beginInPlace(InPlaceEdit& edit, const char* destName, const char* srceName,
                 const struct stat& source, int sourceFd);

// Makes the new file of the edit and returns its descriptor; a failure
// (a read-only file system, an owner or ACL that cannot be kept without wider
// access) ends the process through inPlaceError, nothing touched.
int openInPlaceDestination(InPlaceEdit& edit, const char* destName);

// After the count is printed: with the run complete (neither `writeFailed`
// nor `readFailed`), finishes the new file, flushes standard output, holds
// the ending signals back and commits. Returns the exit status: 0 when the
// file was replaced; 255, with the original untouched, when the run, the new
// file or standard output failed (with a failure line after the count, but
// for standard output) or the source changed during the run.
int finishInPlace(InPlaceEdit& edit, const char* srceName, const char* destName,
                  bool writeFailed, bool readFailed);

#endif  // DRIVER_IN_PLACE_H_
