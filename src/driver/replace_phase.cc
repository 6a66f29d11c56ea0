#include "driver/replace_phase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <new>

#include "console/console.h"
#include "console/status_line.h"
#include "driver/destination.h"
#include "driver/in_place.h"
#include "driver/progress_line.h"
#include "driver/standard_streams.h"
#include "engine/engine.h"
#include "files/in_place_edit.h"
#include "files/sparse_file.h"
#include "library/processors.h"
#include "library/table_view.h"
#include "report/reporters.h"

namespace {

// Opens the source for reading, or takes the descriptor its name stands for;
// a directory is a file that cannot be opened.
int openSource(const char* name, struct stat* info) {
  const int named = namedDescriptor(name);
  int fd = named >= 0 ? duplicateDescriptor(named, false)
                      : open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, info) != 0 || S_ISDIR(info->st_mode)) {
    openError("main", name);
  }
  return fd;
}

}  // namespace

int runReplacementPhase(const char* srceName, const char* destName,
                        bool dataOnStandardOutput, PairTable& table,
                        int16_t maxSearchLen, Console& console) {
  struct stat sourceInfo;
  int source = openSource(srceName, &sourceInfo);
  if (maxSearchLen == 0) {
    // Nothing to replace with: no destination is created or touched.
    close(source);
    return 1;
  }
  TableView view = viewOf(table);
  // The engine lives until the process ends, like the table it points into.
  EngineSettings settings;
  settings.threads = usableProcessors();
  ReplaceEngine* engine = new (std::nothrow) ReplaceEngine;
  Replacer* replacer =
      engine != nullptr && engine->build(view.pairs, view.count, settings) ==
                               BuildStatus::kBuilt
          ? new (std::nothrow) Replacer(*engine, settings)
          : nullptr;
  if (replacer == nullptr || !replacer->allocate()) {
    memoryError("main", "Matcher");
  }
  // In place, the file is locked before its first byte is read, and the run
  // reads the file it locked. A destination given as a descriptor, or that
  // is standard output, is never the source edited in place.
  InPlaceEdit edit;
  const bool inPlace = !dataOnStandardOutput && namedDescriptor(destName) < 0 &&
                       namesTheSource(destName, srceName, sourceInfo);
  if (inPlace) {
    source = beginInPlace(edit, destName, srceName, sourceInfo, source);
  }
  // Holes of the source stay holes where the destination lets them.
  const bool sparseSource =
      hasHoles(source, inPlace ? edit.original() : sourceInfo);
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
  ReplaceResult result;
  int destination;
  {
    // Everything the run allocates is had before the destination is opened,
    // so that running out of memory leaves an existing destination as it was.
    ProgressLine progress(console, view.searches, view.replaces);
    // What standard output holds goes out before any byte of a destination
    // that may be the same pipe.
    std::fflush(console.output());
    // The new file of an edit in place is empty and written from its start.
    bool emptyFile = inPlace;
    destination = inPlace ? openInPlaceDestination(edit, destName)
                          : openDestination(destName, sourceInfo,
                                            dataOnStandardOutput, &emptyFile);
    ReplaceListener listener;
    if (progress.visible()) {
      listener.onBatch = ProgressLine::onBatch;
      listener.onCount = ProgressLine::onCount;
      listener.everyOne = ProgressLine::everyOne;
      listener.onPause = ProgressLine::onPause;
    }
    listener.context = &progress;
    OutputTarget target;
    target.fd = destination;
    target.sparse = sparseSource && emptyFile;
    result = replacer->run(target, listener);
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
