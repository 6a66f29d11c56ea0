#include "driver/replace_phase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <new>

#include "console/console.h"
#include "driver/destination.h"
#include "driver/in_place.h"
#include "driver/processors.h"
#include "driver/progress_line.h"
#include "driver/table_view.h"
#include "engine/block_replacer.h"
#include "files/in_place_edit.h"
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
  // In place, the file is locked before its first byte is read, and the run
  // reads the file it locked.
  InPlaceEdit edit;
  const bool inPlace = namesTheSource(destName, srceName, sourceInfo);
  if (inPlace) {
    source = beginInPlace(edit, destName, srceName, sourceInfo, source);
  }
  if (!replacer->prime(source)) {
    if (replacer->readFailed()) {
      // A source that fails before its first byte must not pass for an empty
      // one.
      readError("main", srceName);
    }
    if (!inPlace) {
      close(source);
    }
    return 1;
  }
  console.setTextColor(kLightGrey);
  BlockReplaceResult result;
  int destination;
  {
    // Everything the run allocates is had before the destination is opened,
    // so that running out of memory leaves an existing destination as it was.
    ProgressLine progress(console, view.searches, view.replaces);
    // What standard output holds goes out before any byte of a destination
    // that may be the same pipe.
    std::fflush(stdout);
    destination = inPlace ? openInPlaceDestination(edit, destName)
                          : openDestination(destName, sourceInfo);
    ReplaceListener listener;
    if (progress.visible()) {
      listener.onBatch = ProgressLine::onBatch;
      listener.onCount = ProgressLine::onCount;
      listener.everyOne = ProgressLine::everyOne;
    }
    listener.context = &progress;
    result = replacer->run(source, destination, listener);
  }
  clearStatusLine(console);
  console.printOut("%s", countLineText(result.replacements).text);
  if (inPlace) {
    return finishInPlace(edit, srceName, destName, result.writeFailed,
                         result.readFailed);
  }
  close(source);
  bool closed = closeDestination(destination);
  if (result.writeFailed || !closed) {
    reportWriteFailure("main", destName);
    return 255;
  }
  if (result.readFailed) {
    reportReadFailure("main", srceName);
    return 255;
  }
  return 0;
}

CountLine countLineText(int64_t replacements) {
  CountLine line;
  std::snprintf(line.text, sizeof line.text,
                "Number of Replacements Made: %" PRId64 "\n", replacements);
  return line;
}
