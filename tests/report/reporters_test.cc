#include "report/reporters.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace {

// What a call printed to standard output and the status its process ended
// with: run in a child, so that a reporter's exit ends only the child. A call
// that returns ends the child with status 0.
struct Outcome {
  std::string out;
  int status;
};

Outcome runInChild(const std::function<void()>& call) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    return {"", -1};
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], STDOUT_FILENO);
    call();
    std::fflush(stdout);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct Row {
  const char* name;
  std::function<void()> call;
  const char* out;
  int status;
};

// Runs each row's call in a child: its output and its status.
void expectEachRow(std::span<const Row> rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = runInChild(row.call);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.status, row.status);
  }
}

const Row kRows[] = {
    {"open", [] { openError("main", "in.txt"); },
     "\n\nERROR: unable to open in.txt in main\n", 1},
    {"memory", [] { memoryError("LinkedList", "New Link"); },
     "\n\nERROR: unable to allocate memory for New Link in LinkedList\n", 1},
    {"fatal", [] { fatalError("main", "executable file has been altered"); },
     "\n\nERROR: executable file has been altered in main\n", 1},
    {"read", [] { readError("main", "in.txt"); },
     "\n\nERROR: unable to read in.txt in main\n", 1},
    {"percent signs in a name stay as typed",
     [] { openError("main", "%s%d.txt"); },
     "\n\nERROR: unable to open %s%d.txt in main\n", 1},
    {"write failure: the run goes on",
     [] {
       reportWriteFailure("main", "out dir/d.txt");
       std::printf("after");
     },
     "\n\nERROR: unable to write out dir/d.txt in main\nafter", 0},
    {"read failure: the run goes on", [] { reportReadFailure("main", "-s"); },
     "\n\nERROR: unable to read -s in main\n", 0},
    {"in place refused", [] { inPlaceError("main", "notes.txt", "Read-only"); },
     "\n\nERROR: cannot edit notes.txt in place: Read-only in main\n", 1},
    {"write failure with its reason",
     [] { reportWriteFailure("main", "a b", "Operation not permitted"); },
     "\n\nERROR: unable to write a b in main: Operation not permitted\n", 0},
    {"changed during the run", [] { reportChanged("main", "%s.txt"); },
     "\n\nERROR: %s.txt changed during the run in main\n", 0},
};

TEST(ReportersTest, MessagesAndStatusesWithoutHooks) {
  expectEachRow(kRows);
}

// The hooks record what they are given, in order, on standard output.
void recordPrint(const char* format, const char* first, const char* second,
                 const char* third) {
  std::printf("[print %s|%s|%s|%s]", format, first, second, third);
}

void recordReset() {
  std::printf("[reset]");
}

void installRecordingHooks() {
  installReportHooks(ReportHooks{recordPrint, recordReset});
}

const Row kHookedRows[] = {
    {"a fatal message resets first",
     [] {
       installRecordingHooks();
       openError("main", "a.txt");
     },
     "[reset][print \n\nERROR: unable to open %s in %s\n|a.txt|main|]", 1},
    {"a failure the run goes on after does not reset",
     [] {
       installRecordingHooks();
       reportWriteFailure("main", "b.txt");
     },
     "[print \n\nERROR: unable to write %s in %s\n|b.txt|main|]", 0},
    {"hooks taken away print as without them",
     [] {
       installRecordingHooks();
       installReportHooks(ReportHooks{nullptr, nullptr});
       fatalError("main", "text");
     },
     "\n\nERROR: text in main\n", 1},
};

TEST(ReportersTest, HooksResetBeforeAFatalMessageOnly) {
  expectEachRow(kHookedRows);
}

}  // namespace
