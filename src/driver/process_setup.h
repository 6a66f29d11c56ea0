// What the process sets up before the run and checks after it: standard
// descriptors that no file of the run can take, the file size limit as a write
// failure, the signals held back once an in-place run commits, and the exit
// status when standard output could not be written.

#ifndef DRIVER_PROCESS_SETUP_H_
#define DRIVER_PROCESS_SETUP_H_

#include <cstdio>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the run opens gets one of their numbers (and standard output's text
// never lands in a destination). Returns false when one stays closed.
bool openStandardDescriptors();

// Ignores SIGXFSZ: a write past the file size limit then fails like a write to
// a full disk instead of ending the process.
void ignoreFileSizeSignal();

// Holds back, in the calling thread, every signal whose default action ends
// the process but the faults, until the exit: a signal that comes after it is
// not acted on.
void holdEndingSignals();

// Flushes `out` and returns `status`, or 255 in place of 0 when writing `out`
// failed at any time.
int finishOutput(FILE* out, int status);

#endif  // DRIVER_PROCESS_SETUP_H_
