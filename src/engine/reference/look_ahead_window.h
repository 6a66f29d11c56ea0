// The look-ahead window over the source: the next `length` unprocessed bytes of
// the source, kept at the start of a buffer and readable as one NUL-terminated
// string.

#ifndef ENGINE_REFERENCE_LOOK_AHEAD_WINDOW_H_
#define ENGINE_REFERENCE_LOOK_AHEAD_WINDOW_H_

#include <cstdint>
#include <cstdio>

// Drops `count` bytes from the front of the window and refills the freed places
// at its end from `source`, a 0 for each read that meets the end of the file;
// writes the terminating 0 at buffer[length]. Returns the number of bytes read
// before the first end of file met in this call, or `count` when none was met.
// `buffer` holds length + 1 bytes.
int16_t shiftWindow(unsigned char* buffer, FILE* source, int16_t count,
                    int16_t length);

#endif  // ENGINE_REFERENCE_LOOK_AHEAD_WINDOW_H_
