#include "support/reference_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/reference/replace_loop.h"
#include "pairs/pair_parser.h"
#include "support/memory_file.h"

namespace {

// The program's text buffer, which holds the window and its terminator.
constexpr size_t kTextBufferSize = kMaxBracketText + 1;

// The tests cannot go on without their streams and buffers.
void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "literal run: %s\n", what);
    std::abort();
  }
}

char* copyOf(const std::string& text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  require(copy != nullptr, "no memory for a copy of a pair's string");
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The text buffer on the heap, freed when it goes.
class TextBuffer {
 public:
  TextBuffer() : bytes_(new (std::nothrow) unsigned char[kTextBufferSize]) {
    require(bytes_ != nullptr, "no memory for the text buffer");
  }
  ~TextBuffer() { delete[] bytes_; }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  unsigned char* get() const { return bytes_; }

 private:
  unsigned char* bytes_;
};

int16_t windowOf(const ReferenceTable& table) {
  return table.maxSearchLen() > 0 ? table.maxSearchLen() : int16_t{1};
}

struct Observed {
  const ReferenceTable* table;
  ReferenceRun* run;
};

void observe(void* context, int64_t replacements, const char* search,
             const char* replace) {
  const Observed* observed = static_cast<const Observed*>(context);
  const int32_t tableIndex = observed->table->tableIndexOf(search);
  const int32_t fileIndex =
      tableIndex < 0
          ? -1
          : observed->table->tableOrder()[static_cast<size_t>(tableIndex)];
  observed->run->replaced.push_back(ReferenceReplacement{
      replacements, tableIndex, fileIndex, search, replace});
}

// A bracket's text with the bytes the pair file gives a meaning escaped.
std::string escaped(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\\' || c == ']' || c == '}') {
      result += '\\';
    }
    result += c;
  }
  return result;
}

}  // namespace

ReferenceTable::ReferenceTable(const std::vector<FilePair>& pairs)
    : pairs_(pairs) {
  setUpPairTable(table_);
  std::unordered_map<const void*, int32_t> fileIndexes;
  for (size_t i = 0; i < pairs.size(); ++i) {
    char* search = copyOf(pairs[i].search);
    fileIndexes[search] = static_cast<int32_t>(i);
    addPair(table_, search, copyOf(pairs[i].replace));
  }
  // Each copy is its own allocation, so its address names its pair even among
  // pairs of equal strings.
  for (const Link* link = table_.searchList.getHead(); link != nullptr;
       link = link->getNext()) {
    tableIndexes_[link->getData()] = static_cast<int32_t>(tableOrder_.size());
    tableOrder_.push_back(fileIndexes.at(link->getData()));
  }
  maxSearchLen_ = computeMaxSearchLen(table_);
}

ReferenceTable::~ReferenceTable() {
  releaseTable(table_);
}

std::vector<FilePair> ReferenceTable::inTableOrder() const {
  std::vector<FilePair> ordered;
  ordered.reserve(tableOrder_.size());
  for (const int32_t file : tableOrder_) {
    ordered.push_back(pairs_[static_cast<size_t>(file)]);
  }
  return ordered;
}

int32_t ReferenceTable::tableIndexOf(const void* search) const {
  const auto found = tableIndexes_.find(search);
  return found == tableIndexes_.end() ? -1 : found->second;
}

std::vector<int32_t> ReferenceRun::tableIndexes() const {
  std::vector<int32_t> indexes;
  for (const ReferenceReplacement& replacement : replaced) {
    indexes.push_back(replacement.tableIndex);
  }
  return indexes;
}

std::vector<int32_t> ReferenceRun::fileIndexes() const {
  std::vector<int32_t> indexes;
  for (const ReferenceReplacement& replacement : replaced) {
    indexes.push_back(replacement.fileIndex);
  }
  return indexes;
}

ReferenceRun runReference(ReferenceTable& table, std::string_view source) {
  ReferenceRun run;
  MemoryFile in(source);
  require(in.get() != nullptr, "cannot open the source as a stream");
  char* written = nullptr;
  size_t writtenSize = 0;
  FILE* out = open_memstream(&written, &writtenSize);
  require(out != nullptr, "cannot open a memory stream for the destination");
  TextBuffer textBuffer;
  const int16_t window = windowOf(table);
  const int16_t pastEnd = primeWindow(textBuffer.get(), in.get(), window);
  if (pastEnd < window) {
    Observed observed{&table, &run};
    const ReplaceLoopResult result =
        runReplaceLoop(table.table(), window, textBuffer.get(), pastEnd,
                       in.get(), out, ReplaceObserver{observe, &observed});
    run.replacements = result.replacements;
    run.writeFailed = result.writeFailed;
  }
  std::fclose(out);
  run.destination.assign(written, writtenSize);
  std::free(written);
  return run;
}

int32_t literalMatchAt(ReferenceTable& table, std::string_view text,
                       size_t position) {
  // The window the loop holds when its cursor stands at text[position]: the
  // next bytes, zeros past the end of the source, and the terminator. It is
  // laid out here in one copy; priming it through shiftWindow would move the
  // whole window once per byte.
  const size_t window = static_cast<size_t>(windowOf(table));
  const std::string_view ahead = text.substr(position, window);
  TextBuffer textBuffer;
  std::memset(textBuffer.get(), 0, window + 1);
  std::memcpy(textBuffer.get(), ahead.data(), ahead.size());
  LinkedList& searches = table.table().searchList;
  if (searches.findPrefix(reinterpret_cast<const char*>(textBuffer.get())) ==
      0) {
    return -1;
  }
  return searches.currentIndex();
}

std::string pairFileOf(const std::vector<FilePair>& pairs) {
  std::string pairFile;
  for (const FilePair& pair : pairs) {
    pairFile += '[';
    pairFile += escaped(pair.search);
    pairFile += "]{";
    pairFile += escaped(pair.replace);
    pairFile += '}';
  }
  return pairFile;
}
