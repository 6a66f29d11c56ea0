#include "library/pair_set.h"

#include <cstdio>
#include <memory>
#include <new>

#include "report/reporters.h"

namespace {

// Puts back the thread's escape the build replaced, however it ends.
class EscapeScope {
 public:
  explicit EscapeScope(ReportEscape escape)
      : before_(setThreadReportEscape(escape)) {}
  ~EscapeScope() { setThreadReportEscape(before_); }
  EscapeScope(const EscapeScope&) = delete;
  EscapeScope& operator=(const EscapeScope&) = delete;

 private:
  ReportEscape before_;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

PairSet::~PairSet() {
  delete[] view_.pairs;
  delete[] view_.searches;
  delete[] view_.replaces;
  if (tableSet_) {
    releaseTable(table_);
  }
}

PairSet::Status PairSet::build(std::string_view pairFile,
                               void (*escape)(const char*, const char*,
                                              const char*)) {
  const EscapeScope scope(escape);
  pairFile_.assign(pairFile);
  PairCollector pairs;
  if (!pairFile_.empty()) {
    // The parser reads a stream, as it reads the program's pair file.
    std::unique_ptr<FILE, FileCloser> stream(
        fmemopen(pairFile_.data(), pairFile_.size(), "rb"));
    std::unique_ptr<unsigned char[]> textBuffer(
        new (std::nothrow) unsigned char[kMaxBracketText + 1]());
    if (!stream || !textBuffer) {
      return Status::kNoMemory;
    }
    switch (readPairFile(stream.get(), textBuffer.get(), pairs, counts_)) {
      case ParseResult::kComplete:
        break;
      case ParseResult::kStringTooLong:
        return Status::kStringTooLong;
      case ParseResult::kReadError:
        return Status::kNoMemory;  // a stream over memory fails only so
    }
  }
  setUpPairTable(table_);
  tableSet_ = true;
  pairs.buildTable(table_);
  view_ = viewOf(table_);
  EngineSettings settings;
  return engine_.build(view_.pairs, view_.count, settings) ==
                 BuildStatus::kBuilt
             ? Status::kBuilt
             : Status::kNoMemory;
}
