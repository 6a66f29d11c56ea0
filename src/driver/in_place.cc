#include "driver/in_place.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "driver/destination.h"
#include "driver/process_setup.h"
#include "files/file_location.h"
#include "files/in_place_edit.h"
#include "files/removal_registry.h"
#include "report/reporters.h"

namespace {

// The reason a failure gives; one run, one message: a buffer of the
// driver's own will do.
const char* reasonOf(const FileResult& result) {
  static char text[160];
  return fileFailureReason(result, text, sizeof text);
}

}  // namespace

bool reachedThroughProc(const char* name) {
  struct stat proc;
  if (lstat("/proc", &proc) != 0) {
    return false;
  }
  char path[PATH_MAX];
  char target[PATH_MAX];
  if (std::strlen(name) >= sizeof path) {
    return false;
  }
  std::strcpy(path, name);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(path, &info) != 0) {
      return false;
    }
    if (info.st_dev == proc.st_dev) {
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      return false;
    }
    ssize_t length = readlink(path, target, sizeof target - 1);
    if (length < 0) {
      return false;
    }
    target[length] = '\0';
    // A relative target is relative to the link's own directory.
    char* slash = std::strrchr(path, '/');
    size_t keep = target[0] == '/' || slash == nullptr
                      ? 0
                      : static_cast<size_t>(slash - path) + 1;
    if (keep + static_cast<size_t>(length) >= sizeof path) {
      return false;
    }
    std::memcpy(path + keep, target, static_cast<size_t>(length) + 1);
  }
  return false;
}

bool namesTheSource(const char* destName, const char* srceName,
                    const struct stat& source) {
  struct stat existing;
  if (stat(destName, &existing) != 0) {
    return false;
  }
  // A terminal or a socket is read and written at once, as cat would.
  if (S_ISCHR(existing.st_mode) || S_ISSOCK(existing.st_mode)) {
    return false;
  }
  struct stat named;
  return std::strcmp(destName, srceName) == 0 || sameFile(existing, source) ||
         (stat(srceName, &named) == 0 && sameFile(existing, named));
}

int beginInPlace(InPlaceEdit& edit, const char* destName, const char* srceName,
                 const struct stat& source, int sourceFd) {
  if (!S_ISREG(source.st_mode) || reachedThroughProc(destName) ||
      reachedThroughProc(srceName)) {
    refuseSameFile();
  }
  // After the console's handlers, so that a signal removes a named new file
  // before the terminal is restored.
  installRemovalHandlers();
  FileResult opened = edit.open(destName);
  if (!opened.ok()) {
    inPlaceError("main", destName, reasonOf(opened));
  }
  close(sourceFd);
  return edit.originalFd();
}

int openInPlaceDestination(InPlaceEdit& edit, const char* destName) {
  FileResult created = edit.createReplacement();
  if (!created.ok()) {
    inPlaceError("main", destName, reasonOf(created));
  }
  return edit.replacementFd();
}

int finishInPlace(InPlaceEdit& edit, const char* srceName, const char* destName,
                  bool writeFailed, bool readFailed) {
  if (writeFailed || readFailed) {
    edit.abandon();
    if (writeFailed) {
      reportWriteFailure("main", destName);
    } else {
      reportReadFailure("main", srceName);
    }
    return 255;
  }
  FileResult finished = edit.finishReplacement();
  if (!finished.ok()) {
    edit.abandon();
    reportWriteFailure("main", destName, reasonOf(finished));
    return 255;
  }
  // The count is out before the commit; standard output that failed at any
  // time fails the run before it, like any other write.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    edit.abandon();
    return 255;
  }
  // From here to the exit a signal is not acted on: the status is the one the
  // run earned.
  holdEndingSignals();
  FileResult committed = edit.commit();
  if (committed.step == FileStep::kChanged) {
    reportChanged("main", srceName);
    return 255;
  }
  if (!committed.ok()) {
    reportWriteFailure("main", destName, reasonOf(committed));
    return 255;
  }
  return 0;
}
