// strrep as a library: a pair table read once, then any number of texts,
// files and streams replaced with it, from any number of threads at once. The
// same engine as the strrep program, with the same rule: every search string
// of the table replaced, A-Z matched as a-z, the longest search string where
// several match, of case-equal ones the first in the pair file, replaced text
// never scanned again, every byte value passed through.
//
//   strrep::Pairs pairs = strrep::Pairs::load("pairs.txt");
//   std::string out = pairs.replace("a cat");            // "a dog"
//   strrep::Result r = pairs.replaceFile("in.txt", "out.txt");
//   strrep::Stream stream(pairs, [](std::string_view bytes) { ... });
//   stream.write(piece); ...; stream.finish();
//
// Nothing here prints, ends the process or touches a terminal: failures are
// exceptions, with the program's own texts.

#ifndef STRREP_STRREP_H_
#define STRREP_STRREP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace strrep {

// Every failure of the library.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A pair file the program would refuse: what() is the program's text, such as
// "pair file string longer than 1023 bytes".
class PairFileError : public Error {
 public:
  using Error::Error;
};

// A file that could not be opened, read, written or replaced: what() is the
// program's text ("unable to open in.txt", "unable to write out.txt:
// Permission denied", "cannot edit notes.txt in place: Read-only file
// system"), path() the file's name as given, code() the errno (0 when none).
class FileError : public Error {
 public:
  FileError(const std::string& message, std::string path, int code)
      : Error(message), path_(std::move(path)), code_(code) {}
  const std::string& path() const { return path_; }
  int code() const { return code_; }

 private:
  std::string path_;
  int code_;
};

// Memory ran out.
class MemoryError : public Error {
 public:
  using Error::Error;
};

struct Options {
  // Threads of one run: 0 for every processor the process may run on (one for
  // an input of at most two blocks, 512 KiB), or a number of threads.
  int threads = 0;
};

// What a replacement did: the count, and the count of each pair by its index
// in the table (pairs()).
struct Result {
  int64_t replacements = 0;
  std::vector<int64_t> pairCounts;
};

// A pair as the table holds it.
struct Pair {
  std::string search;
  std::string replace;
};

// A pair table, immutable once made and safe to use from many threads at
// once; copies share it.
class Pairs {
 public:
  // The pairs of a pair file's bytes. Throws PairFileError.
  static Pairs parse(std::string_view pairFile);
  // The pairs of the file at `path`. Throws FileError (the file cannot be
  // opened or read) or PairFileError.
  static Pairs load(const std::string& path);

  // `text` with every replacement made; `result`, when given, gets the counts.
  std::string replace(std::string_view text, Result* result = nullptr) const;
  // The same for each text, on the threads `options` gives (one text per
  // thread at a time); `results`, when given, gets one result per text.
  std::vector<std::string> replaceMany(
      const std::vector<std::string_view>& texts,
      std::vector<Result>* results = nullptr,
      const Options& options = {}) const;
  // Replaces the file `source` into `destination`, as the program does: a
  // destination that is the source itself is edited in place (a new file
  // renamed over it once complete, with its owner, permissions, ACL and
  // extended attributes; on any failure the original stays). An empty source
  // writes nothing and returns a result of 0, as does a table with no
  // non-empty search string. Throws FileError.
  Result replaceFile(const std::string& source, const std::string& destination,
                     const Options& options = {}) const;

  // The pairs in table order, as the program's summary counts them.
  const std::vector<Pair>& pairs() const;
  size_t size() const { return pairs().size(); }
  // The pair file's bytes the table was made from.
  const std::string& pairFile() const;
  // The counts of the program's summary: pairs found and strings left
  // unmatched.
  int64_t unmatchedSearches() const;
  int64_t unmatchedReplaces() const;
  // The longest search string; 0 when there is none.
  size_t maxSearchLen() const;

  struct Table;

 private:
  explicit Pairs(std::shared_ptr<const Table> table)
      : table_(std::move(table)) {}
  friend class Stream;
  std::shared_ptr<const Table> table_;
};

// Bytes handed in as they come, of any size, in bounded memory: each write
// passes to the sink, before it returns, every byte it decides (all but a few
// that could still begin a longer search string); finish passes the rest. The
// sink is called on the caller's thread.
class Stream {
 public:
  using Sink = std::function<void(std::string_view bytes)>;
  Stream(const Pairs& pairs, Sink sink);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void write(std::string_view bytes);
  // Ends the stream; no write may follow.
  Result finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace strrep

#endif  // STRREP_STRREP_H_
