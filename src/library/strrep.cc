// The public API (include/strrep/strrep.h) over the program's own parts: the
// pair table of PairSet, the engine's Replacer and StreamReplacer, and the
// file replacement of library/file_replace.h. Failures become exceptions here
// and nowhere below.

#include "strrep/strrep.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "engine/engine.h"
#include "library/file_replace.h"
#include "library/pair_set.h"
#include "library/processors.h"
#include "library/worker_pool.h"

namespace strrep {

struct Pairs::Table {
  PairSet set;
  std::vector<Pair> pairs;
  // Runs of the table that replaceMany's workers took and gave back: a run's
  // buffers cost more to make than dozens of short texts cost to replace.
  mutable std::mutex poolMutex;
  mutable std::vector<std::unique_ptr<Replacer>> pool;
};

namespace {

// A reporter's fatal message, as an exception: the parser and the list report
// a failed allocation so.
[[noreturn]] void throwReport(const char* format, const char* first,
                              const char* second) {
  char text[512];
  std::snprintf(text, sizeof text, format, first, second);
  // The message starts with its two line breaks and "ERROR: ".
  const char* message = text;
  while (*message == '\n') {
    ++message;
  }
  if (std::strncmp(message, "ERROR: ", 7) == 0) {
    message += 7;
  }
  std::string what(message);
  while (!what.empty() && what.back() == '\n') {
    what.pop_back();
  }
  throw MemoryError(what);
}

std::string withReason(const std::string& text, int code) {
  return code != 0 ? text + ": " + std::strerror(code) : text;
}

// Tells the counts of each pair, for a result.
struct Counter {
  Result* result;

  static void onBatch(void* context, const int32_t* indexes, int32_t count) {
    std::vector<int64_t>& counts =
        static_cast<Counter*>(context)->result->pairCounts;
    for (int32_t i = 0; i < count; ++i) {
      ++counts[static_cast<size_t>(indexes[i])];
    }
  }
};

ReplaceListener listenerFor(Counter* counter) {
  ReplaceListener listener;
  if (counter != nullptr) {
    listener.onBatch = Counter::onBatch;
    listener.context = counter;
  }
  return listener;
}

bool appendTo(void* context, const uint8_t* bytes, size_t count) {
  static_cast<std::string*>(context)->append(
      reinterpret_cast<const char*>(bytes), count);
  return true;
}

int threadsFor(const Options& options, size_t size) {
  // Starting threads costs more than they take over from two blocks.
  if (size <= 2 * static_cast<size_t>(EngineSettings::kDefaultBlockSize)) {
    return 1;
  }
  return options.threads > 0 ? options.threads : usableProcessors();
}

// A thread's runs of one table on one thread, kept between calls: a run's
// buffers cost more to make than a short text costs to replace.
struct ThreadRun {
  std::weak_ptr<const Pairs::Table> owner;
  std::unique_ptr<Replacer> replacer;
};

Replacer& threadReplacer(const std::shared_ptr<const Pairs::Table>& table) {
  constexpr int kKept = 4;
  thread_local ThreadRun runs[kKept];
  thread_local int next = 0;
  for (ThreadRun& run : runs) {
    if (run.replacer && run.owner.lock() == table) {
      return *run.replacer;
    }
  }
  ThreadRun& run = runs[next];
  next = (next + 1) % kKept;
  run.replacer.reset();
  run.replacer.reset(new (std::nothrow) Replacer(table->set.engine()));
  if (!run.replacer || !run.replacer->allocate()) {
    run.replacer.reset();
    throw MemoryError("unable to allocate memory for Matcher in strrep");
  }
  run.owner = table;
  return *run.replacer;
}

// `text` replaced by `replacer` (one run at a time, of `table`'s engine).
std::string replaceWith(const Pairs::Table& table, Replacer& replacer,
                        std::string_view text, Result* result) {
  Counter counter{result};
  if (result != nullptr) {
    *result = Result{0, std::vector<int64_t>(table.pairs.size(), 0)};
  }
  if (table.set.engine().maxSearchLen() == 0 || text.empty()) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  replacer.primeBytes(reinterpret_cast<const uint8_t*>(text.data()),
                      text.size());
  OutputTarget target;
  target.write = appendTo;
  target.context = &out;
  const ReplaceResult done =
      replacer.run(target, listenerFor(result != nullptr ? &counter : nullptr));
  if (result != nullptr) {
    result->replacements = done.replacements;
  }
  return out;
}

// A run of the table on one thread, from its pool or new.
std::unique_ptr<Replacer> takeRun(const Pairs::Table& table) {
  {
    const std::lock_guard<std::mutex> lock(table.poolMutex);
    if (!table.pool.empty()) {
      std::unique_ptr<Replacer> run = std::move(table.pool.back());
      table.pool.pop_back();
      return run;
    }
  }
  std::unique_ptr<Replacer> run(new (std::nothrow)
                                    Replacer(table.set.engine()));
  if (!run || !run->allocate()) {
    throw MemoryError("unable to allocate memory for Matcher in strrep");
  }
  return run;
}

void giveBack(const Pairs::Table& table, std::unique_ptr<Replacer> run) {
  const std::lock_guard<std::mutex> lock(table.poolMutex);
  table.pool.push_back(std::move(run));
}

std::string replaceText(const std::shared_ptr<const Pairs::Table>& table,
                        std::string_view text, Result* result,
                        const Options& options) {
  const int threads = threadsFor(options, text.size());
  if (threads == 1) {
    return replaceWith(*table, threadReplacer(table), text, result);
  }
  EngineSettings settings;
  settings.threads = threads;
  std::unique_ptr<Replacer> own(new (std::nothrow)
                                    Replacer(table->set.engine(), settings));
  if (!own || !own->allocate()) {
    throw MemoryError("unable to allocate memory for Matcher in strrep");
  }
  return replaceWith(*table, *own, text, result);
}

}  // namespace

Pairs Pairs::parse(std::string_view pairFile) {
  std::shared_ptr<Table> table(new (std::nothrow) Table);
  if (!table) {
    throw MemoryError("unable to allocate memory for Pair Table in strrep");
  }
  switch (table->set.build(pairFile, throwReport)) {
    case PairSet::Status::kBuilt:
      break;
    case PairSet::Status::kStringTooLong:
      throw PairFileError("pair file string longer than " +
                          std::to_string(kMaxBracketText) + " bytes");
    case PairSet::Status::kNoMemory:
      throw MemoryError("unable to allocate memory for Matcher in strrep");
  }
  const TableView& view = table->set.view();
  table->pairs.reserve(static_cast<size_t>(view.count));
  for (int32_t i = 0; i < view.count; ++i) {
    table->pairs.push_back(Pair{std::string(view.pairs[i].search),
                                std::string(view.pairs[i].replace)});
  }
  return Pairs(std::move(table));
}

Pairs Pairs::load(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int code = fd < 0 ? errno : (S_ISDIR(info.st_mode) ? EISDIR : errno);
    if (fd >= 0) {
      close(fd);
    }
    throw FileError(withReason("unable to open " + path, code), path, code);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int code = errno;
      close(fd);
      throw FileError(withReason("unable to read " + path, code), path, code);
    }
  }
  close(fd);
  return parse(bytes);
}

std::string Pairs::replace(std::string_view text, Result* result) const {
  return replaceText(table_, text, result, Options{});
}

std::vector<std::string> Pairs::replaceMany(
    const std::vector<std::string_view>& texts, std::vector<Result>* results,
    const Options& options) const {
  std::vector<std::string> outs(texts.size());
  if (results != nullptr) {
    results->assign(texts.size(), Result{});
  }
  const int threads = static_cast<int>(std::min<size_t>(
      texts.size(),
      static_cast<size_t>(options.threads > 0 ? options.threads
                                              : usableProcessors())));
  // The texts go out a few at a time, so that the threads do not all wait on
  // the one counter.
  constexpr size_t kTake = 8;
  std::atomic<size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const std::function<void()> work = [&] {
    try {
      // A worker takes its run once, from the table's pool: one lookup per
      // text would touch the table's shared count from every thread at once.
      std::unique_ptr<Replacer> run;
      for (size_t first; (first = next.fetch_add(kTake)) < texts.size();) {
        const size_t last = std::min(texts.size(), first + kTake);
        for (size_t i = first; i < last; ++i) {
          Result* result = results != nullptr ? &(*results)[i] : nullptr;
          if (!run) {
            run = takeRun(*table_);
          }
          outs[i] = replaceWith(*table_, *run, texts[i], result);
        }
      }
      if (run) {
        giveBack(*table_, std::move(run));
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureMutex);
      failure = std::current_exception();
      next = texts.size();
    }
  };
  runOnThreads(threads, work);
  if (failure) {
    std::rethrow_exception(failure);
  }
  return outs;
}

Result Pairs::replaceFile(const std::string& source,
                          const std::string& destination,
                          const Options& options) const {
  Result result{0, std::vector<int64_t>(table_->pairs.size(), 0)};
  Counter counter{&result};
  FileRun run;
  run.engine = &table_->set.engine();
  run.threads = options.threads > 0 ? options.threads : usableProcessors();
  run.listener = listenerFor(&counter);
  const FileOutcome outcome =
      replaceFileNamed(source.c_str(), destination.c_str(), run);
  if (outcome.subject == FileOutcome::Subject::kMemory) {
    throw MemoryError(outcome.message + " in strrep");
  }
  if (!outcome.ok()) {
    throw FileError(
        withReason(outcome.message, outcome.error),
        outcome.subject == FileOutcome::Subject::kSource ? source : destination,
        outcome.error);
  }
  result.replacements = outcome.replacements;
  return result;
}

const std::vector<Pair>& Pairs::pairs() const {
  return table_->pairs;
}

const std::string& Pairs::pairFile() const {
  return table_->set.pairFile();
}

int64_t Pairs::unmatchedSearches() const {
  return table_->set.counts().unmatchedSearch;
}

int64_t Pairs::unmatchedReplaces() const {
  return table_->set.counts().unmatchedReplace;
}

size_t Pairs::maxSearchLen() const {
  return table_->set.engine().maxSearchLen();
}

struct Stream::State {
  std::shared_ptr<const Pairs::Table> table;
  Sink sink;
  StreamReplacer replacer;
  Result result;
  Counter counter{&result};
  bool copying;  // no non-empty search string: the bytes pass as they are
  bool finished = false;

  State(std::shared_ptr<const Pairs::Table> owner, Sink out)
      : table(std::move(owner)),
        sink(std::move(out)),
        replacer(table->set.engine()),
        result{0, std::vector<int64_t>(table->pairs.size(), 0)},
        copying(table->set.engine().maxSearchLen() == 0) {}

  static bool toSink(void* context, const uint8_t* bytes, size_t count) {
    static_cast<State*>(context)->sink(
        std::string_view(reinterpret_cast<const char*>(bytes), count));
    return true;
  }
};

Stream::Stream(const Pairs& pairs, Sink sink)
    : state_(new State(pairs.table_, std::move(sink))) {
  OutputTarget target;
  target.write = State::toSink;
  target.context = state_.get();
  if (!state_->copying &&
      !state_->replacer.start(target, listenerFor(&state_->counter))) {
    throw MemoryError("unable to allocate memory for Matcher in strrep");
  }
}

Stream::~Stream() = default;

void Stream::write(std::string_view bytes) {
  if (state_->finished) {
    throw Error("write after finish");
  }
  if (state_->copying) {
    if (!bytes.empty()) {
      state_->sink(bytes);
    }
    return;
  }
  state_->replacer.write(reinterpret_cast<const uint8_t*>(bytes.data()),
                         bytes.size());
}

Result Stream::finish() {
  if (!state_->finished) {
    state_->finished = true;
    if (!state_->copying) {
      state_->result.replacements = state_->replacer.finish().replacements;
    }
  }
  return state_->result;
}

}  // namespace strrep
