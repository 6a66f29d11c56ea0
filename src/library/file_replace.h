// One file replaced into another by name, as the program replaces it: the
// source opened and read first, the destination created or truncated only when
// the source gives a byte and some search string is not empty, a destination
// that is the source itself edited in place. Failures come back as values with
// the program's texts.

#ifndef LIBRARY_FILE_REPLACE_H_
#define LIBRARY_FILE_REPLACE_H_

#include <cstdint>
#include <string>

#include "engine/engine.h"

struct FileRun {
  const ReplaceEngine* engine = nullptr;
  int threads = 1;
  ReplaceListener listener;
};

struct FileOutcome {
  // Which file failed, if one did, or the memory for the run.
  enum class Subject { kNone, kSource, kDestination, kMemory };
  Subject subject = Subject::kNone;
  // The program's text ("unable to open in.txt"), without the errno's words.
  std::string message;
  int error = 0;
  int64_t replacements = 0;

  bool ok() const { return subject == Subject::kNone; }
};

FileOutcome replaceFileNamed(const char* source, const char* destination,
                             const FileRun& run);

#endif  // LIBRARY_FILE_REPLACE_H_
