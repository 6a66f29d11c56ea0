#include "support/program_table.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "support/memory_file.h"
#include "support/reference_run.h"

namespace {

// The tests cannot go on without the stream and the buffer.
void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "program table: %s\n", what);
    std::abort();
  }
}

}  // namespace

ProgramTable::ProgramTable(std::string_view pairFile) {
  PairCollector pairs;
  {
    const MemoryFile file(pairFile);
    require(file.get() != nullptr, "cannot open the pair file as a stream");
    // All zero, so it holds an empty string.
    const std::unique_ptr<unsigned char[]> textBuffer(
        new (std::nothrow) unsigned char[kMaxBracketText + 1]());
    require(textBuffer != nullptr, "no memory for the text buffer");
    PairCounts counts;
    result_ = readPairFile(file.get(), textBuffer.get(), pairs, counts);
  }
  setUpPairTable(table_);
  pairs.buildTable(table_);
  view_ = viewOf(table_);
}

ProgramTable::~ProgramTable() {
  delete[] view_.pairs;
  delete[] view_.searches;
  delete[] view_.replaces;
  releaseTable(table_);
}
