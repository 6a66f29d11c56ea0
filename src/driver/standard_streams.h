// The files the process was handed as descriptors: names that stand for a
// descriptor it already has (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N), which are used as they are rather than opened again (a
// socket cannot be opened by name, and a file is read from where its
// descriptor stands), and a destination that is standard output itself, which
// takes the run's data while the reports go to standard error.

#ifndef DRIVER_STANDARD_STREAMS_H_
#define DRIVER_STANDARD_STREAMS_H_

#include <sys/stat.h>

// The descriptor `name` stands for, or -1 when it names a file to open.
int namedDescriptor(const char* name);

// The status of what `name` stands for: its descriptor's, or the named file's
// (through symbolic links). False when there is none, as for a file not made
// yet.
bool statusOfName(const char* name, struct stat* info);

// True when `file` is the file standard output writes to (a pipe, a socket, a
// terminal, a regular file), and not /dev/null.
bool isStandardOutput(const struct stat& file);

// A duplicate of descriptor `fd` above 2, closed on exec; -1 when `fd` is not
// open, or not open for reading (`forWriting` false) or writing.
int duplicateDescriptor(int fd, bool forWriting);

#endif  // DRIVER_STANDARD_STREAMS_H_
