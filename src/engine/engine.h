// The block engine, for every caller: a pair table in, then bytes in and bytes
// out with every replacement made, leftmost and longest, A-Z matched as a-z, of
// case-equal search strings the first in the table, replaced text never
// scanned again. It knows no file names, no statuses and no terminal: errors
// come back as values. How it works, and a map of its files: doc/engine.md.
//
//   ReplaceEngine engine;
//   if (engine.build(pairs, count) != BuildStatus::kBuilt) ...
//   Replacer replacer(engine, settings);     // one run at a time
//   if (replacer.allocate() && replacer.prime(sourceFd))
//     ReplaceResult result = replacer.run(OutputTarget{destFd}, listener);

#ifndef ENGINE_ENGINE_H_
#define ENGINE_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/simd/vector_set.h"

// One pair of the table; pairs are passed in table order, so that the pair
// index is the table index. The engine copies what it keeps.
struct ReplacePair {
  std::string_view search;
  std::string_view replace;
};

// Told of replacements in batches: the table indexes of `count` replacements,
// in source order. One call per batch instead of one per replacement, for
// callers that only count or keep the last one.
using ReplaceBatchCallback = void (*)(void* context, const int32_t* pairIndexes,
                                      int32_t count);

// Who is told of the replacements: in batches of their table indexes, in
// source order; or, where the engine would have to look the indexes up one by
// one and `everyOne` says the listener needs them no more, only how many there
// were and the table index of the last (onCount). Null callbacks: not told,
// or only in batches; a null onBatch: the replacements are only counted.
// onPause, when set, is told when a stream has no more bytes for now and
// everything it decided has been written.
struct ReplaceListener {
  ReplaceBatchCallback onBatch = nullptr;
  void (*onCount)(void* context, int64_t count, int32_t last) = nullptr;
  bool (*everyOne)(void* context) = nullptr;
  void (*onPause)(void* context) = nullptr;
  void* context = nullptr;
};

// Where the output goes: a descriptor, written from its current offset on, or,
// when `write` is set, that function, which takes every byte or returns false.
// With `sparse`, whole pages of zero bytes are left as holes in the
// descriptor's file, a regular file written from offset 0 and empty there.
struct OutputTarget {
  int fd = -1;
  bool (*write)(void* context, const uint8_t* bytes, size_t count) = nullptr;
  void* context = nullptr;
  bool sparse = false;
};

struct ReplaceResult {
  int64_t replacements = 0;
  // A read failed, with this errno; the bytes read before it were processed.
  bool readFailed = false;
  int readError = 0;
  // A write failed, with this errno (0 when the target's function failed);
  // counting went on to the end of the source.
  bool writeFailed = false;
  int writeError = 0;
};

// When the automaton keeps a column of 16-bit entries per byte class instead
// of full rows, and when a large table is sieved first: by default as the
// table's size says; tests force each way.
enum class ColumnUse { kWhenLarge, kAlways, kNever };
enum class SieveUse { kWhenLarge, kAlways, kNever };

struct EngineSettings {
  static constexpr int32_t kDefaultBlockSize = 256 * 1024;

  // Threads of a run, the calling one included.
  int threads = 1;
  // Source positions decided per block; tests pass small blocks, down to 1
  // byte, to put matches across block starts.
  int32_t blockSize = kDefaultBlockSize;
  // The widest instruction set the vector kernels may use.
  VectorSet vectors = VectorSet::kAvx2;
  // The automaton's full rows are kept under this many bytes; tests lower it
  // to force the states with children lists.
  size_t denseBudget = size_t{8} << 20;
  ColumnUse columns = ColumnUse::kWhenLarge;
  SieveUse sieve = SieveUse::kWhenLarge;
};

enum class BuildStatus {
  kBuilt,
  kNoMemory,
  // A search string longer than ReplaceEngine::kMaxSearchLen, or a
  // replacement longer than ReplaceEngine::kMaxReplaceLen.
  kStringTooLong,
};

// The built table: immutable once built, and shared by any number of runs on
// any number of threads at once.
class ReplaceEngine {
 public:
  // The longest search string the engine takes.
  static constexpr size_t kMaxSearchLen = 4033;
  static constexpr size_t kMaxReplaceLen = 65535;

  ReplaceEngine();
  ~ReplaceEngine();
  ReplaceEngine(const ReplaceEngine&) = delete;
  ReplaceEngine& operator=(const ReplaceEngine&) = delete;

  // Builds from `count` pairs in table order with the settings' table choices
  // (vectors, budget, columns, sieve); a table built before is dropped.
  BuildStatus build(const ReplacePair* pairs, int32_t count,
                    const EngineSettings& settings = {});
  // Length of the longest non-empty search string; 0 when there is none (or
  // before a build), when no run replaces anything.
  size_t maxSearchLen() const;

 private:
  friend class Replacer;
  friend class StreamReplacer;
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

// One run at a time over a built engine, which must outlive it: the blocks in
// flight, the threads' walkers and buffers.
class Replacer {
 public:
  Replacer(const ReplaceEngine& engine, const EngineSettings& settings = {});
  ~Replacer();
  Replacer(const Replacer&) = delete;
  Replacer& operator=(const Replacer&) = delete;

  // Allocates everything a run needs, with fewer worker threads where memory
  // is short; false when not even the calling thread's buffers can be had.
  // The engine must have been built.
  bool allocate();

  // Reads the first block of the source, from the descriptor's current offset,
  // or from `size` bytes in memory, which must stay until the run ends. False
  // when the source gives no byte: it is empty, or its first read failed
  // (readFailed()). A descriptor that is not a regular file is a stream: the
  // run writes what it has decided of each read as soon as it is read.
  bool prime(int sourceFd);
  bool primeBytes(const uint8_t* bytes, size_t size);
  bool readFailed() const;
  int readError() const;

  // Runs from the primed source to its end into `destination`, telling the
  // replacements in source order. Starts the worker threads and ends them
  // before it returns; a thread that cannot be started is not an error.
  ReplaceResult run(const OutputTarget& destination,
                    const ReplaceListener& listener = {});

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

// Bytes pushed in as they come, on the caller's thread and in bounded memory
// (a block and its look-ahead), over a built engine that must outlive it: each
// write walks what its bytes decide and writes it out before it returns; bytes
// that could still begin a longer match wait for the next write or finish.
class StreamReplacer {
 public:
  StreamReplacer(const ReplaceEngine& engine,
                 const EngineSettings& settings = {});
  ~StreamReplacer();
  StreamReplacer(const StreamReplacer&) = delete;
  StreamReplacer& operator=(const StreamReplacer&) = delete;

  // Allocates the buffers and starts a stream into `destination`; false when
  // memory cannot be had or the engine is not built.
  bool start(const OutputTarget& destination,
             const ReplaceListener& listener = {});
  void write(const uint8_t* bytes, size_t size);
  // Walks what is left and writes it; the stream may then start again.
  ReplaceResult finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

#endif  // ENGINE_ENGINE_H_
