// The two screen resets of the run: the reset before a fatal message and the
// blanking of the row the progress line is drawn on.

#ifndef CONSOLE_STATUS_LINE_H_
#define CONSOLE_STATUS_LINE_H_

class Console;

// Light grey on black (drawn in the terminal's own colours), the normal
// cursor, a cleared screen with the cursor at the top left.
void resetScreen(Console& console);

// Blanks columns 1 to 80 of the cursor's row in light grey on black (drawn in
// the terminal's own colours) and puts the cursor in column 1 of that row; the
// colours set for screen output are not touched.
void clearStatusLine(Console& console);

#endif  // CONSOLE_STATUS_LINE_H_
