/*
 * Streams the source through a fixed window: each step writes a replacement or one byte, then
 * shifts the window by what it consumed, until pastEnd shows that no source bytes are left in it.
 */
#include "engine/reference/replace_loop.h"

#include <cstring>

#include "engine/reference/look_ahead_window.h"

int16_t primeWindow(unsigned char* textBuffer, FILE* source,
                    int16_t maxSearchLen) {
  std::memset(textBuffer, 0, static_cast<size_t>(maxSearchLen));
  int16_t got = shiftWindow(textBuffer, source, maxSearchLen, maxSearchLen);
  return static_cast<int16_t>(maxSearchLen - got);
}

ReplaceLoopResult runReplaceLoop(PairTable& table, int16_t maxSearchLen,
                                 unsigned char* textBuffer, int16_t pastEnd,
                                 FILE* source, FILE* destination,
                                 ReplaceObserver observer) {
  ReplaceLoopResult result;
  const char* window = reinterpret_cast<const char*>(textBuffer);
  // The body runs before the test, so the caller must first rule out a pastEnd of maxSearchLen.
  do {
    int16_t advance;
    if (table.searchList.findPrefix(window) != 0) {
      const char* replace = replacementAtCursor(table);
      size_t replaceLength =
          static_cast<size_t>(table.replaceList.currentSize() - 1);
      if (replaceLength > 0 && std::fwrite(replace, 1, replaceLength,
                                           destination) != replaceLength) {
        result.writeFailed = true;
      }
      ++result.replacements;
      observer.replaced(
          observer.context, result.replacements,
          static_cast<const char*>(table.searchList.currentData()), replace);
      advance = static_cast<int16_t>(table.searchList.currentSize() - 1);
    } else {
      if (putc(textBuffer[0], destination) == EOF) {
        // A failed write is only recorded; the loop still runs to the source's end.
        result.writeFailed = true;
      }
      advance = 1;
    }
    int16_t got = shiftWindow(textBuffer, source, advance, maxSearchLen);
    // Places the refill could not fill now lie past the end: with maxSearchLen 4, pastEnd 1,
    // advance 3 and got 0, it becomes 4 and the loop ends.
    pastEnd = static_cast<int16_t>(pastEnd + advance - got);
  } while (pastEnd < maxSearchLen);
  return result;
}
