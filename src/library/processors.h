// How many processors the run may use: the threads the block engine is given.

#ifndef LIBRARY_PROCESSORS_H_
#define LIBRARY_PROCESSORS_H_

// The processors this process may run on (its affinity mask), at least 1.
int usableProcessors();

#endif  // LIBRARY_PROCESSORS_H_
