#include "console/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/terminal_signals.h"
#include "support/terminals.h"
#include "support/vt_screen.h"

namespace {

// Each dimension falls back on its own: a width of 132 with no height gives 132 by 25, not 80 by
// 25.
TEST(TerminalDeviceTest, AttachReadsTheTerminalsSizeAndNewlineTranslation) {
  struct Row {
    const char* name;
    bool pty;  // otherwise a pipe
    unsigned short columns;
    unsigned short rows;
    // Bits of c_oflag to turn off before attaching. 0 skips the change, which the pipe row needs
    // because tcgetattr fails on a pipe.
    tcflag_t outputFlagsCleared;
    int expectedColumns;
    int expectedRows;
    bool expectedTranslation;
  };
  const Row rows[] = {
      {"a pty of its own size", true, 100, 30, 0, 100, 30, true},
      {"a pty of no size is 80 by 25", true, 0, 0, 0, 80, 25, true},
      {"a pty of a width only", true, 132, 0, 0, 132, 25, true},
      {"a pty of a height only", true, 0, 50, 0, 80, 50, true},
      {"line feeds left alone", true, 80, 25, ONLCR, 80, 25, false},
      {"no output processing at all", true, 80, 25, OPOST, 80, 25, false},
      {"a pipe is 80 by 25 and taken to translate", false, 0, 0, 0, 80, 25,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pty pty(row.columns, row.rows);
    ASSERT_TRUE(pty.ok());
    PipeTerminal pipe;
    int fd = row.pty ? pty.slave : pipe.writeFd;
    if (row.outputFlagsCleared != 0) {
      // ONLCR acts only while OPOST is set, so clearing either one has to be seen as no
      // translation.
      struct termios modes;
      ASSERT_EQ(tcgetattr(fd, &modes), 0);
      modes.c_oflag &= ~row.outputFlagsCleared;
      ASSERT_EQ(tcsetattr(fd, TCSANOW, &modes), 0);
    }
    TerminalDevice device;
    ASSERT_TRUE(device.attach(fd));
    EXPECT_EQ(device.columns(), row.expectedColumns);
    EXPECT_EQ(device.rows(), row.expectedRows);
    EXPECT_EQ(device.newlineTranslation(), row.expectedTranslation);
    // The hot path never waits for the terminal.
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  }
}

TEST(TerminalDeviceTest, AttachFailsOnADescriptorThatIsNotOpen) {
  int fd;
  {
    // The block ends the pipe's life and leaves a number in fd that names nothing open. Opening
    // another descriptor before attach could hand out the same number again and spoil the test.
    PipeTerminal pipe;
    fd = pipe.writeFd;
  }
  TerminalDevice device;
  EXPECT_FALSE(device.attach(fd));
  EXPECT_FALSE(device.reaches(stdout));
}

TEST(TerminalDeviceTest, ReachesOnlyAStreamOnTheSameTerminal) {
  Pty terminal;
  Pty other;
  ASSERT_TRUE(terminal.ok());
  ASSERT_TRUE(other.ok());
  PipeTerminal pipe;
  // Opening the terminal by name gives a new descriptor and a new open file, so a match cannot
  // come from comparing descriptor numbers. ptsname may reuse its buffer, so each name is used up
  // by fopen before the next call.
  FILE* sameTerminal = std::fopen(ptsname(terminal.master), "w");
  FILE* otherTerminal = std::fopen(ptsname(other.master), "w");
  FILE* file = std::tmpfile();
  ASSERT_NE(sameTerminal, nullptr);
  ASSERT_NE(otherTerminal, nullptr);
  ASSERT_NE(file, nullptr);
  struct Row {
    const char* name;
    int deviceFd;
    FILE* stream;
    bool expected;
  };
  const Row rows[] = {
      {"the terminal opened again by its name", terminal.slave, sameTerminal,
       true},
      {"another terminal", terminal.slave, otherTerminal, false},
      {"a file", terminal.slave, file, false},
      {"no stream", terminal.slave, nullptr, false},
      {"a pipe as the device", pipe.writeFd, sameTerminal, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalDevice device;
    ASSERT_TRUE(device.attach(row.deviceFd));
    EXPECT_EQ(device.reaches(row.stream), row.expected);
  }
  std::fclose(sameTerminal);
  std::fclose(otherTerminal);
  std::fclose(file);
}

TEST(TerminalDeviceTest, AStalledTerminalGetsTheRestOfTheQueueInOrder) {
  // The smallest pipe there is, and nobody reading it for now.
  PipeTerminal pipe(4096);
  ASSERT_TRUE(pipe.ok());
  TerminalDevice device;
  ASSERT_TRUE(device.attach(pipe.writeFd));
  ASSERT_TRUE(device.allocateQueue(65536));
  std::string queued;
  // Counting numbers make a text in which a lost, doubled or swapped piece shows up; a run of one
  // letter would only show a wrong length. 50000 bytes fit the queue of 65536 but are about twelve
  // times what the pipe holds.
  for (int i = 0; queued.size() < 50000; ++i) {
    queued += std::to_string(i) + ' ';
  }
  device.queue().append(queued.data(), queued.size());
  EXPECT_FALSE(device.sendPending());
  EXPECT_FALSE(device.queueEmpty());
  // A second try while the pipe is still full sends nothing twice.
  EXPECT_FALSE(device.sendPending());
  // Emptying the pipe makes room for one more piece, far less than what is left, so the third try
  // is unfinished too.
  std::string sent = pipe.take();
  EXPECT_FALSE(device.sendPending());
  std::atomic<bool> done{false};
  // drain can finish only while someone empties the pipe, so the reading needs a thread of its
  // own. Until the join only that thread touches `sent`, which is why it has no lock. The take
  // after the loop collects bytes written between the last pass and `done`.
  std::thread reader([&] {
    while (!done) {
      sent += pipe.take();
      usleep(1000);
    }
    sent += pipe.take();
  });
  device.drain();
  done = true;
  reader.join();
  EXPECT_TRUE(device.queueEmpty());
  EXPECT_EQ(sent, queued);
}

TEST(TerminalDeviceTest, ATerminalThatHasGoneAwayTakesEverything) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  // With the master closed, writes to the slave fail instead of waiting. The device has to count
  // the bytes as gone, or a program would keep a queue it can never empty.
  close(pty.master);
  pty.master = -1;
  TerminalDevice device;
  ASSERT_TRUE(device.attach(pty.slave));
  ASSERT_TRUE(device.allocateQueue(100000));
  device.queue().append(std::string(100000, 'x').data(), 100000);
  EXPECT_TRUE(device.sendPending());
  EXPECT_TRUE(device.queueEmpty());
  // Bytes queued after the failure must vanish the same way.
  device.queue() += "more";
  device.drain();
  EXPECT_TRUE(device.queueEmpty());
}

// The queue goes first, then the colour reset if colour is used, the cursor shape if it was a
// block, and the visible cursor in every case. No cancel byte or autowrap sequence leads here,
// unlike after a signal, because the queue was sent whole.
TEST(TerminalDeviceTest, RestoreSendsTheQueueThenTheTerminalsDefaults) {
  struct Row {
    const char* name;
    bool color;
    bool blockCursor;
    std::string expected;
  };
  const Row rows[] = {
      {"colours and the block cursor", true, true,
       "queued\x1b[0m\x1b[0 q\x1b[?25h"},
      {"colours only", true, false, "queued\x1b[0m\x1b[?25h"},
      {"without colour no colour sequence", false, true,
       "queued\x1b[0 q\x1b[?25h"},
      {"the cursor shown in any case", false, false, "queued\x1b[?25h"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PipeTerminal pipe;
    TerminalDevice device;
    ASSERT_TRUE(device.attach(pipe.writeFd));
    ASSERT_TRUE(device.allocateQueue(64));
    device.queue() += "queued";
    device.restore(row.color, row.blockCursor);
    EXPECT_EQ(pipe.take(), row.expected);
  }
}

// The start of a frame that a signal cuts short: in red, autowrap off, inside
// a cursor move.
const std::string kCutFrame = "\x1b[0;31mab\x1b[?7l\x1b[3";

// A child process with a device on `pipe`, its queue cut short and the
// handlers installed, running `then`; never returns.
template <typename Then>
[[noreturn]] void runChild(const PipeTerminal& pipe, bool color,
                           bool blockCursor, Then then) {
  // Signals that dump core leave no file behind.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  TerminalDevice device;
  // _exit is used throughout the child: it holds a copy of the test program's stdio buffers, which
  // a normal exit would flush a second time. Status 2 means that the setup failed.
  if (!device.attach(pipe.writeFd) || !device.allocateQueue(64)) {
    _exit(2);
  }
  // The handlers must be in place before the frame goes out. noteBlockCursor decides whether they
  // also send the cursor shape reset.
  device.restoreOnSignals(color);
  device.noteBlockCursor(blockCursor);
  device.queue().append(kCutFrame.data(), kCutFrame.size());
  // The 17 bytes fit both queue and pipe, so they all go out; what is cut short is the escape
  // sequence at their end.
  device.sendPending();
  then(device);
  // Reached when `then` returns, as it does after an ignored signal. Nothing is restored on this
  // path, so the pipe holds just the cut frame.
  _exit(0);
}

// The text has to be "ab" alone: if the unfinished cursor move were not ended properly, parts of
// the restore could show up as characters. Without colour no reset is sent and the frame's red
// stays, so colours are checked only with it.
void checkRestored(const std::string& sent, bool color) {
  VtScreen screen(80, 25, 25);
  screen.feed(sent);
  EXPECT_EQ(screen.rowText(25), "ab");
  EXPECT_TRUE(screen.autowrap());
  EXPECT_TRUE(screen.cursorVisible());
  if (color) {
    EXPECT_TRUE(screen.colorsAreDefault());
  }
}

TEST(TerminalDeviceTest, ASignalEndsTheProcessWithTheTerminalRestored) {
  struct Row {
    const char* name;
    int signal;
    bool ignoredAtStart;
    bool color;
    bool blockCursor;
    std::string expectedAfterCut;
  };
  // CAN (0x18) comes first to end the sequence the signal cut off; autowrap, colours and cursor
  // follow as sequences of their own.
  const std::string restored = "\x18\x1b[?7h\x1b[0m\x1b[?25h";
  const Row rows[] = {
      {"SIGINT, in colour, with the block cursor", SIGINT, false, true, true,
       "\x18\x1b[?7h\x1b[0m\x1b[0 q\x1b[?25h"},
      {"SIGTERM, in colour", SIGTERM, false, true, false, restored},
      {"SIGTERM without colour", SIGTERM, false, false, false,
       "\x18\x1b[?7h\x1b[?25h"},
      {"SIGHUP", SIGHUP, false, true, false, restored},
      {"SIGQUIT", SIGQUIT, false, true, false, restored},
      {"SIGALRM", SIGALRM, false, true, false, restored},
      {"SIGUSR1", SIGUSR1, false, true, false, restored},
      {"SIGUSR2", SIGUSR2, false, true, false, restored},
      {"SIGPIPE", SIGPIPE, false, true, false, restored},
      {"SIGVTALRM", SIGVTALRM, false, true, false, restored},
      {"SIGPROF", SIGPROF, false, true, false, restored},
      {"SIGXCPU", SIGXCPU, false, true, false, restored},
      {"SIGXFSZ", SIGXFSZ, false, true, false, restored},
      {"SIGABRT", SIGABRT, false, true, false, restored},
      {"a real-time signal", SIGRTMIN + 1, false, true, false, restored},
      {"a signal ignored from the start stays ignored", SIGTERM, true, true,
       true, ""},
      {"SIGHUP ignored from the start, as under nohup", SIGHUP, true, true,
       false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PipeTerminal pipe;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (row.ignoredAtStart) {
        // This has to come before runChild installs the handlers, which must leave an ignored
        // signal ignored.
        signal(row.signal, SIG_IGN);
      }
      runChild(pipe, row.color, row.blockCursor,
               [&](TerminalDevice&) { raise(row.signal); });
    }
    int status = 0;
    // Waiting before reading means that everything the child wrote is already in the pipe.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (row.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      // The parent sees the signal as the cause, as without the handler.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal)
          << status;
    }
    std::string sent = pipe.take();
    EXPECT_EQ(sent, kCutFrame + row.expectedAfterCut);
    if (!row.ignoredAtStart) {
      checkRestored(sent, row.color);
    }
  }
}

TEST(TerminalDeviceTest, ASignalToAnotherThreadIsRestoredByTheMainThread) {
  PipeTerminal pipe;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    runChild(pipe, true, false, [&pipe](TerminalDevice&) {
      std::atomic<bool> go{false};
      std::thread worker([&go] {
        while (!go) {
          usleep(1000);
        }
        // pthread_kill aims the signal at this thread; one sent to the process could be delivered
        // to the main thread and prove nothing.
        pthread_kill(pthread_self(), SIGTERM);
        // Gives the main thread time to end the process. If it does not, status 3 reports it
        // instead of a join that hangs.
        sleep(10);
        _exit(3);  // the signal never ended the process
      });
      {
        // The main thread holds the signals back, as while it writes to the
        // terminal: the restore waits for it.
        SignalsHeld held;
        // Set only once the signals are held, or the restore could come before "main" is written.
        go = true;
        // The worker polls every millisecond, so 200 milliseconds are ample for the signal to
        // arrive while it is still held back.
        usleep(200000);
        if (write(pipe.writeFd, "main", 4) != 4) {
          _exit(4);
        }
      }
      worker.join();
    });
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // "main" ahead of the cancel byte proves that the restore waited. checkRestored would not fit:
  // the "m" completes the cut sequence, and the screen would show "abain".
  EXPECT_EQ(pipe.take(), kCutFrame + "main\x18\x1b[?7h\x1b[0m\x1b[?25h");
}

// What the terminal of `pty` passed on up to `marker`, written to its slave
// side after everything else: whatever the processes on it wrote before is in
// the result, without a guess at how long the terminal takes to pass it on.
std::string takeUpTo(Pty& pty, const std::string& marker) {
  if (write(pty.slave, marker.data(), marker.size()) !=
      static_cast<ssize_t>(marker.size())) {
    return "no marker";
  }
  std::string got;
  for (int tries = 0; tries < 5000; ++tries) {
    got += pty.take();
    size_t at = got.find(marker);
    if (at != std::string::npos) {
      return got.substr(0, at);
    }
    usleep(1000);
  }
  return got + " without the marker";
}

TEST(TerminalDeviceTest, ABackgroundJobWritesNoRestore) {
  // The restore would stop a background job on SIGTTOU, or draw over the
  // screen of the job in the foreground.
  enum class Then { kEndingSignal, kStop, kExit };
  struct Row {
    const char* name;
    bool background;
    Then then;
    std::string expectedAfterCut;
  };
  const Row rows[] = {
      {"a signal in the foreground restores", false, Then::kEndingSignal,
       "\x18\x1b[?7h\x1b[0m\x1b[?25h"},
      {"a signal in the background writes nothing", true, Then::kEndingSignal,
       ""},
      {"SIGTSTP in the background writes nothing", true, Then::kStop, ""},
      {"the end of the process in the background writes nothing", true,
       Then::kExit, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    char name[256];
    ASSERT_EQ(ptsname_r(pty.master, name, sizeof name), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A session of its own on the pty. Its group has no parent in the
      // session, so SIGTSTP leaves it running once the handler is done.
      setsid();
      int terminal = open(name, O_RDWR);
      if (terminal < 0) {
        _exit(2);
      }
      // The job in the foreground, which the end of the session ends. It is
      // made before the handlers are installed, so that none of them runs in
      // it, and it keeps none of the test's output open.
      pid_t job = -1;
      if (row.background) {
        job = fork();
        if (job == 0) {
          setpgid(0, 0);
          for (int fd = 0; fd <= 2; ++fd) {
            close(fd);
          }
          alarm(10);
          pause();
          _exit(0);
        }
        setpgid(job, job);
      }
      struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      TerminalDevice device;
      if (!device.attach(terminal) || !device.allocateQueue(64)) {
        _exit(2);
      }
      device.restoreOnSignals(true);
      device.queue().append(kCutFrame.data(), kCutFrame.size());
      device.sendPending();
      if (row.background && tcsetpgrp(terminal, job) != 0) {
        _exit(3);
      }
      switch (row.then) {
        case Then::kEndingSignal:
          raise(SIGTERM);
          break;
        case Then::kStop:
          raise(SIGTSTP);
          break;
        case Then::kExit:
          device.restore(true, false);
          break;
      }
      if (job > 0) {
        kill(job, SIGKILL);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    if (WIFSTOPPED(status)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "stopped";
    }
    if (row.then == Then::kEndingSignal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(takeUpTo(pty, "|end"), kCutFrame + row.expectedAfterCut);
  }
}

TEST(TerminalDeviceTest, SigtstpRestoresTheTerminalBeforeTheProcessStops) {
  PipeTerminal pipe;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own, whose parent is outside it: a group that is
    // not orphaned, where SIGTSTP stops the process wherever the test runs.
    setpgid(0, 0);
    runChild(pipe, true, true, [](TerminalDevice& device) {
      // Returns only after the parent's SIGCONT, so the lines below run in the continued process.
      raise(SIGTSTP);
      // Continued: the device knows the terminal has to be drawn afresh, and
      // what was left of the queue is gone.
      device.queue() += "stale";
      // takeContinued answers true once per stop and empties the queue, so it has to be called
      // before queueEmpty is asked.
      bool continued = device.takeContinued();
      _exit(continued && device.queueEmpty() && !device.takeContinued() ? 0
                                                                        : 4);
    });
  }
  int status = 0;
  // WUNTRACED makes waitpid report a stopped child; without it the parent would wait for an end
  // that only its own SIGCONT can bring about.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  // Read while the child is still stopped, so these bytes must have gone out before the stop.
  std::string sent = pipe.take();
  EXPECT_EQ(sent, kCutFrame + "\x18\x1b[?7h\x1b[0m\x1b[0 q\x1b[?25h");
  checkRestored(sent, true);
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(pipe.take(), "");
}

TEST(TerminalDeviceTest, WhatWasQueuedBeforeAStopIsNeverSentAfterIt) {
  // The terminal, full, has taken only part of the queue when Ctrl-Z comes.
  // After fg the screen is drawn afresh, and the rest of the old queue would
  // land in the middle of the new frame.
  PipeTerminal pipe(4096);
  ASSERT_TRUE(pipe.ok());
  const std::string old(10000, 'o');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A group of its own whose parent is outside it, as in the test above.
    setpgid(0, 0);
    TerminalDevice device;
    if (!device.attach(pipe.writeFd) || !device.allocateQueue(65536)) {
      _exit(2);
    }
    device.restoreOnSignals(true);
    device.queue().append(old.data(), old.size());
    if (device.sendPending()) {
      _exit(3);  // the pipe took it all: nothing would be stale
    }
    raise(SIGTSTP);
    // Continued, with the pipe read empty: the first send after the continue,
    // before the console has been told of it, sends nothing of the old queue.
    bool sentNothing = device.sendPending() && device.queueEmpty();
    bool told = device.takeContinued();
    device.queue() += "fresh";
    bool sentFresh = device.sendPending();
    _exit(sentNothing && told && sentFresh ? 0 : 4);
  }
  // The restore waits for room in the pipe: the pipe is read until the stop.
  std::string beforeStop;
  int status = 0;
  pid_t got;
  while ((got = waitpid(child, &status, WUNTRACED | WNOHANG)) == 0) {
    beforeStop += pipe.take();
    usleep(1000);
  }
  ASSERT_EQ(got, child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  beforeStop += pipe.take();
  EXPECT_EQ(beforeStop,
            std::string(4096, 'o') + "\x18\x1b[?7h\x1b[0m\x1b[?25h");
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(pipe.take(), "fresh");
}

TEST(TerminalDeviceTest, ATerminalThatTakesNothingIsGivenUpWithinTheBound) {
  PipeTerminal pipe(4096);
  ASSERT_TRUE(pipe.ok());
  TerminalDevice device;
  ASSERT_TRUE(device.attach(pipe.writeFd));
  ASSERT_TRUE(device.allocateQueue(65536));
  const std::string frame(20000, 'x');
  device.queue().append(frame.data(), frame.size());
  auto start = std::chrono::steady_clock::now();
  // The first drain uses up the waiting time. The later drain and restore must not wait afresh,
  // which is why all of them are timed together.
  device.drain();
  device.queue() += "more";
  device.drain();
  device.restore(true, false);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  // About half a second in all; a loaded machine gets a few more.
  EXPECT_LT(seconds, 3.0);
  EXPECT_TRUE(device.gaveUp());
  EXPECT_TRUE(device.queueEmpty());
  // Of the 20000 bytes the pipe took 4096; the other 15904 and "more" were dropped.
  EXPECT_EQ(pipe.take(), std::string(4096, 'x'));
  // Once the terminal takes bytes again, only the restore reaches it, with
  // the sequence that was cut short ended first.
  device.restore(true, false);
  EXPECT_EQ(pipe.take(), "\x18\x1b[?7h\x1b[0m\x1b[?25h");
}

TEST(TerminalDeviceTest, ASlowTerminalIsGivenUpOnceTheBudgetIsSpent) {
  // A terminal that takes 4 KiB every 300 ms never keeps the device waiting
  // for long at a time; the waits still add up, and the budget of about half
  // a second is spent after the second one.
  PipeTerminal pipe(4096);
  ASSERT_TRUE(pipe.ok());
  TerminalDevice device;
  ASSERT_TRUE(device.attach(pipe.writeFd));
  ASSERT_TRUE(device.allocateQueue(65536));
  std::string queued;
  for (int i = 0; queued.size() < 40000; ++i) {
    queued += std::to_string(i) + ' ';
  }
  device.queue().append(queued.data(), queued.size());
  ASSERT_FALSE(device.sendPending());
  std::atomic<bool> done{false};
  std::string sent;
  std::thread reader([&] {
    char piece[4096];
    while (!done) {
      for (int waited = 0; waited < 300 && !done; waited += 10) {
        usleep(10000);
      }
      ssize_t got = read(pipe.readFd, piece, sizeof piece);
      if (got > 0) {
        sent.append(piece, static_cast<size_t>(got));
      }
    }
  });
  auto start = std::chrono::steady_clock::now();
  device.drain();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  done = true;
  reader.join();
  sent += pipe.take();
  // Taking every byte would last about three seconds.
  EXPECT_LT(seconds, 1.5);
  EXPECT_TRUE(device.gaveUp());
  EXPECT_TRUE(device.queueEmpty());
  EXPECT_LT(sent.size(), queued.size());
  EXPECT_EQ(sent, queued.substr(0, sent.size()));
}

TEST(TerminalDeviceTest, ABackgroundJobDoesNotOpenItsTerminal) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  char name[256];
  ASSERT_EQ(ptsname_r(pty.master, name, sizeof name), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of its own on the pty, with a job in the foreground and this
    // process in a group of its own behind it.
    setsid();
    // A session leader without a controlling terminal gets the first one it opens, and
    // openControlling depends on having one.
    int terminal = open(name, O_RDWR);
    if (terminal < 0) {
      _exit(2);
    }
    TerminalDevice foreground;
    bool drewInForeground = foreground.openControlling();
    setpgid(0, 0);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      pause();
      _exit(0);
    }
    // Parent and job both make this call, so the group exists before tcsetpgrp names it, whichever
    // of them runs first.
    setpgid(job, job);
    // Once the job has the foreground, changing the terminal from here raises SIGTTOU, which would
    // stop this process if it were not ignored.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(terminal, job);
    TerminalDevice background;
    bool drewInBackground = background.openControlling();
    TerminalDevice attached;
    bool attachedInForeground =
        attached.attach(terminal) && attached.inForeground();
    // The job sits in pause and would outlive the test.
    kill(job, SIGKILL);
    _exit(drewInForeground && !drewInBackground && !attachedInForeground ? 0
                                                                         : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
