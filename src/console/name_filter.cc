/*
 * Swaps control bytes one for one, so a name keeps its length.
 */
#include "console/name_filter.h"

bool actsOnTerminal(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

char shownNameByte(char byte) {
  return actsOnTerminal(static_cast<unsigned char>(byte)) ? '?' : byte;
}
