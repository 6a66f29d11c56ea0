// How a name (a file name, the program's name) is shown in a message on a
// terminal: the bytes a terminal would act on are shown as '?', as ls shows
// them, so that a name can neither move the cursor nor send the terminal a
// command. Messages into a file or a pipe keep every byte.

#ifndef CONSOLE_NAME_FILTER_H_
#define CONSOLE_NAME_FILTER_H_

// True for the bytes a terminal acts on instead of showing them: 0x00 to 0x1F
// and 0x7F.
bool actsOnTerminal(unsigned char byte);

// The byte a name shows on a terminal in place of `byte`: '?' for those that
// act on it, the byte itself for every other.
char shownNameByte(char byte);

#endif  // CONSOLE_NAME_FILTER_H_
