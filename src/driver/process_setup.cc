#include "driver/process_setup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/ending_signals.h"

bool openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lower ones are open by now, so the new descriptor takes this number.
    int opened = open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) {
        close(opened);
      }
      return false;
    }
  }
  return true;
}

void ignoreFileSizeSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void holdEndingSignals() {
  sigset_t held;
  heldEndingSignals(&held);
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

int finishOutput(FILE* out, int status) {
  bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
  return status == 0 && failed ? 255 : status;
}
