#include "engine/reference/look_ahead_window.h"

#include <cstring>

int16_t shiftWindow(unsigned char* buffer, FILE* source, int16_t count,
                    int16_t length) {
  int16_t result = count;
  buffer[length] = 0;
  for (int16_t i = 0; i < count; ++i) {
    // The window moves one place at a time, so that each refill takes the place
    // just freed; the last place holds the terminator's 0 until the read fills
    // it.
    std::memmove(buffer, buffer + 1, static_cast<size_t>(length));
    int c = getc(source);
    if (c != EOF) {
      buffer[length - 1] = static_cast<unsigned char>(c);
    } else {
      buffer[length - 1] = 0;
      if (result == count) {
        result = i;
      }
    }
  }
  return result;
}
