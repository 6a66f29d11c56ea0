// The destination of the replacement phase when it is another file than the
// source: the named file opened for writing alone (nothing reads it back, so a
// pipe's reader going away ends the run and a write-only file will do). The
// source itself as destination is edited in place (driver/in_place.h).

#ifndef DRIVER_DESTINATION_H_
#define DRIVER_DESTINATION_H_

#include <sys/stat.h>

// Opens the destination `destName` for a source open with status `source`; a
// regular file is truncated, and only once every check has passed. A name
// that stands for a descriptor (/dev/stdout, /dev/fd/N), and with
// `standardOutput` descriptor 1, is written as it stands, from its offset.
// Ends the process through openError when it cannot be opened, and through
// fatalError when it is the source itself (which the run edits in place before
// it gets here, so this is a name that reaches the source otherwise: a pipe
// that would read what it writes, /dev/stdin, standard output, a file that
// appeared since). A terminal or a socket may be both.
// `emptyFile` is set when the destination is a regular file, empty, written
// from its start: one that may keep a source's holes.
int openDestination(const char* destName, const struct stat& source,
                    bool standardOutput, bool* emptyFile);

// Closes the destination. Returns false when closing failed.
bool closeDestination(int fd);

// Ends the process through fatalError: the source and the destination are
// one file that the run cannot both read and write.
[[noreturn]] void refuseSameFile();

#endif  // DRIVER_DESTINATION_H_
