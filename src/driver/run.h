// The run sequence of the program, from the command line to the exit status:
// the banner, the usage text, the pair phase and the replacement phase, each
// once and in this order.

#ifndef DRIVER_RUN_H_
#define DRIVER_RUN_H_

class Console;

// The quiet code that, given as argument 4, keeps the banner off the screen.
constexpr const char kQuietCode[] = "-24031";

// True when `argument` equals the quiet code as a whole string, ASCII letters
// taken without regard to case.
bool isQuietCode(const char* argument);

// Draws the title banner from where the cursor stands and leaves the cursor at
// column 1 of the banner's row and the text colour at light grey.
void showBanner(Console& console);

// Writes the usage text to standard output, with `programPath` in its second
// piece.
void showUsage(Console& console, const char* programPath);

// Runs everything after the self-check; returns the process exit status. Fatal
// conditions end the process through the reporters instead. With
// `dataOnStandardOutput` the destination is written through descriptor 1.
int runStrrep(int argc, char** argv, Console& console,
              bool dataOnStandardOutput);

#endif  // DRIVER_RUN_H_
