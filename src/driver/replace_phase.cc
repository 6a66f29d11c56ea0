#include "driver/replace_phase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <new>

#include "console/console.h"
#include "driver/processors.h"
#include "driver/progress_line.h"
#include "driver/table_view.h"
#include "engine/block_replacer.h"
#include "report/reporters.h"

namespace {

// Opens the source for reading; a directory is a file that cannot be opened.
int openSource(const char* name, struct stat* info) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, info) != 0 || S_ISDIR(info->st_mode)) {
    openError("main", name);
  }
  return fd;
}

// Opens the destination for update, truncated and created when missing. It is
// opened first without truncation: when it is the source itself under another
// name, truncating would destroy the source before it is read, so the run ends
// with both untouched.
int openDestination(const char* name, const struct stat& source) {
  int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    openError("main", name);
  }
  if (info.st_dev == source.st_dev && info.st_ino == source.st_ino) {
    fatalError("main", "source and destination are the same file");
  }
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    openError("main", name);
  }
  return fd;
}

}  // namespace

int runReplacementPhase(const char* srceName, const char* destName,
                        PairTable& table, int16_t maxSearchLen,
                        Console& console) {
  struct stat sourceInfo;
  int source = openSource(srceName, &sourceInfo);
  if (maxSearchLen == 0) {
    // Nothing to replace with: no destination is created or touched.
    close(source);
    return 1;
  }
  TableView view = viewOf(table);
  // The replacer lives until the process ends, like the table it points into.
  BlockReplacer* replacer = new (std::nothrow)
      BlockReplacer(BlockReplacer::kDefaultBlockSize, usableProcessors());
  if (replacer == nullptr || !replacer->build(view.pairs, view.count)) {
    memoryError("main", "Matcher");
  }
  if (!replacer->prime(source)) {
    if (replacer->readFailed()) {
      // A source that fails before its first byte must not pass for an empty
      // one.
      readError("main", srceName);
    }
    close(source);
    return 1;
  }
  int destination = openDestination(destName, sourceInfo);
  console.setTextColor(kLightGrey);
  BlockReplaceResult result;
  {
    ProgressLine progress(console, view.searches, view.replaces, view.count);
    result = replacer->runBatched(source, destination, ProgressLine::onBatch,
                                  &progress);
  }
  clearStatusLine(console);
  console.printOut("%s", countLineText(result.replacements).text);
  close(source);
  bool closeFailed = close(destination) != 0;
  return (result.writeFailed || result.readFailed || closeFailed) ? -1 : 0;
}

CountLine countLineText(int64_t replacements) {
  CountLine line;
  std::snprintf(line.text, sizeof line.text,
                "Number of Replacements Made: %" PRId64 "\n", replacements);
  return line;
}
