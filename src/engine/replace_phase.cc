#include "engine/replace_phase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "driver/reporters.h"
#include "engine/replace_loop.h"

namespace {

// Opens the source for binary reading; a directory is a file that cannot be
// opened.
FILE* openSource(const char* name, struct stat* info) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    openError("main", name);
  }
  if (fstat(fileno(file), info) != 0 || S_ISDIR(info->st_mode)) {
    openError("main", name);
  }
  return file;
}

// Opens the destination for binary update, truncated and created when missing.
// It is opened first without truncation: when it is the source itself under
// another name, truncating would destroy the source before it is read, so the
// run ends untouched.
FILE* openDestination(const char* name, const struct stat& source) {
  int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    openError("main", name);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    openError("main", name);
  }
  if (info.st_dev == source.st_dev && info.st_ino == source.st_ino) {
    fatalError("main", "source and destination are the same file");
  }
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    openError("main", name);
  }
  FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    openError("main", name);
  }
  return file;
}

[[noreturn]] void unableToRead(const char* name) {
  std::string text = std::string("unable to read ") + name;
  fatalError("main", text.c_str());
}

void drawProgressLine(void* context, int64_t replacements, const char* search,
                      const char* replace) {
  Console& console = *static_cast<Console*>(context);
  clearStatusLine(console);
  console.screenPrintf("(%" PRId64 ") Replaced: %s with: %s", replacements,
                       search, replace);
}

}  // namespace

int runReplacementPhase(const char* srceName, const char* destName,
                        PairTable& table, int16_t maxSearchLen,
                        unsigned char* textBuffer, Console& console) {
  struct stat sourceInfo;
  FILE* source = openSource(srceName, &sourceInfo);
  int16_t pastEnd = primeWindow(textBuffer, source, maxSearchLen);
  if (std::ferror(source)) {
    // A source that fails before its first byte must not pass for an empty one.
    unableToRead(srceName);
  }
  if (pastEnd >= maxSearchLen) {
    // Nothing to replace in or with: no destination is created or touched.
    std::fclose(source);
    return 1;
  }
  FILE* destination = openDestination(destName, sourceInfo);
  console.setTextColor(kLightGrey);
  ReplaceLoopResult loop =
      runReplaceLoop(table, maxSearchLen, textBuffer, pastEnd, source,
                     destination, ReplaceObserver{drawProgressLine, &console});
  clearStatusLine(console);
  console.printOut("Number of Replacements Made: %" PRId64 "\n",
                   loop.replacements);
  // A read error counts as the end of the source, but the run must not pass for
  // complete.
  bool readFailed = std::ferror(source) != 0;
  std::fclose(source);
  bool closeFailed = std::fclose(destination) != 0;
  return (loop.writeFailed || readFailed || closeFailed) ? -1 : 0;
}
