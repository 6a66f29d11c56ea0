#include "driver/run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "base/fold_ascii.h"
#include "console/console.h"
#include "driver/replace_phase.h"
#include "pairs/pair_parser.h"
#include "pairs/pair_table.h"
#include "report/reporters.h"

namespace {

// The bracket being read, then the window: its text and a terminating NUL.
constexpr int kTextBufferSize = kMaxBracketText + 1;

// Opens `name` for binary reading. A directory counts as a file that cannot be
// opened: reading it would fail, and a failed read must not pass for an empty
// file.
FILE* openForReading(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr && errno == ENOMEM) {
    // The stream itself could not be allocated: the file is not to blame.
    memoryError("main", "Pair File");
  }
  if (file == nullptr) {
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

void printPairSummary(Console& console, const PairCounts& counts) {
  console.printOut("%s", pairSummaryText(counts).text);
}

}  // namespace

bool isQuietCode(const char* argument) {
  const char* code = kQuietCode;
  for (; *argument != '\0' && *code != '\0'; ++argument, ++code) {
    if (foldAscii(*argument) != foldAscii(*code)) {
      return false;
    }
  }
  return *argument == '\0' && *code == '\0';
}

void showBanner(Console& console) {
  console.setTextColor(kRed);
  console.screenPrintf("\r\n\r\n|-|");
  console.setTextColor(kBrown);
  console.screenPrintf("exlin's ");
  console.setTextColor(kLightGrey);
  console.screenPrintf("String Replacement Program!\r\n");
  console.moveCursor(1, console.cursorRow() - 1);
}

void showUsage(Console& console, const char* programPath) {
  console.printOut("\n\nERROR: insufficient parameters\n");
  console.printMessage("\n\t%s", programPath);
  console.printOut("\n\t\t<replacePairFile> <srceFile> <destFile>\n");
  console.printOut("\n\tReplacement pair file contains the search criteria");
  console.printOut("\n\tin square brackets and then the replacement string");
  console.printOut("\n\tin curly brackets. To include one of the brackets");
  console.printOut("\n\tyou must escape it with the '\\' character. Text");
  console.printOut("\n\toutside of either the square or curly brackets is");
  console.printOut("\n\tconsidered a comment and is ignored.\n");
}

int runStrrep(int argc, char** argv, Console& console,
              bool dataOnStandardOutput) {
  if (!(argc >= 5 && isQuietCode(argv[4]))) {
    showBanner(console);
  }
  if (argc < 4) {
    showUsage(console, argv[0] != nullptr ? argv[0] : "");
    return 1;
  }
  const char* pairFileName = argv[1];
  FILE* pairFile = openForReading(pairFileName);
  if (pairFile == nullptr) {
    openError("main", pairFileName);
  }
  // The pair table lives as long as the run; nothing in it is freed before the
  // exit.
  PairTable table;
  setUpPairTable(table);
  unsigned char* textBuffer = new (std::nothrow) unsigned char[kTextBufferSize];
  if (textBuffer == nullptr) {
    memoryError("main", "Text Buffer");
  }
  textBuffer[0] = 0;

  PairCollector pairs;
  PairCounts counts;
  switch (readPairFile(pairFile, textBuffer, pairs, counts)) {
    case ParseResult::kComplete:
      break;
    case ParseResult::kStringTooLong: {
      // A silently cut string would replace the wrong text.
      char text[64];
      std::snprintf(text, sizeof text, "pair file string longer than %d bytes",
                    kMaxBracketText);
      fatalError("main", text);
    }
    case ParseResult::kReadError:
      // A failed read must not pass for the end of the file and yield a partial
      // table.
      readError("main", pairFileName);
  }
  std::fclose(pairFile);
  pairs.buildTable(table);
  printPairSummary(console, counts);
  int16_t maxSearchLen = computeMaxSearchLen(table);

  return runReplacementPhase(argv[2], argv[3], dataOnStandardOutput, table,
                             maxSearchLen, console);
}
