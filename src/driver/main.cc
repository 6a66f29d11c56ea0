// strrep: copies a source file to a destination file with every search string
// of a pair file replaced. main runs the self-check and hands the rest of the
// run to runStrrep.

#include "console/console.h"
#include "driver/run.h"
#include "driver/self_check.h"
#include "report/reporters.h"

int main(int argc, char** argv) {
  // Checked before anything else is done; an unreadable executable is run
  // unchecked.
  bool altered = checkOwnExecutable() == SelfCheckResult::kAltered;
  Console* console = Console::openProcessConsole();
  installReporterConsole(console);
  if (altered) {
    fatalError("main", "executable file has been altered");
  }
  return runStrrep(argc, argv, *console);
}
