// strrep: copies a source file to a destination file with every search string
// of a pair file replaced. main makes the process safe to run in, runs the
// self-check and hands the rest of the run to runStrrep.

#include <cstdio>

#include "console/console.h"
#include "console/status_line.h"
#include "driver/process_setup.h"
#include "driver/run.h"
#include "driver/self_check.h"
#include "driver/standard_streams.h"
#include "report/reporters.h"

namespace {

// The console the reporters print through and reset, for the whole run.
Console* processConsole = nullptr;

void printReport(const char* format, const char* first, const char* second,
                 const char* third) {
  processConsole->printMessage(format, first, second, third);
}

void resetProcessScreen() {
  resetScreen(*processConsole);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a file on descriptor 1 would receive the
  // program's messages.
  if (!openStandardDescriptors()) {
    return 1;
  }
  ignoreFileSizeSignal();
  // Checked before anything else is done; an unreadable executable is run
  // unchecked.
  bool altered = checkOwnExecutable() == SelfCheckResult::kAltered;
  // Where the data goes decides where the rest goes: a destination that is
  // the screen is not drawn over, and one that is standard output leaves
  // the reports to standard error.
  struct stat destination;
  const bool known = argc >= 4 && statusOfName(argv[3], &destination);
  Console* console =
      Console::openProcessConsole(known ? &destination : nullptr);
  const bool dataOnStandardOutput = known && isStandardOutput(destination);
  if (dataOnStandardOutput) {
    console->setOutput(stderr);
  }
  processConsole = console;
  installReportHooks(ReportHooks{printReport, resetProcessScreen});
  if (altered) {
    fatalError("main", "executable file has been altered");
  }
  const int status = runStrrep(argc, argv, *console, dataOnStandardOutput);
  return finishOutput(console->output(), status);
}
