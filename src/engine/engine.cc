// The facade over the block engine's parts (see doc/engine.md): the tables
// built once, and a pipeline per run.

#include "engine/engine.h"

#include <algorithm>
#include <new>

#include "engine/block_pipeline.h"
#include "engine/replace_tables.h"
#include "engine/stream_replacer.h"

struct ReplaceEngine::Tables {
  ReplaceTables tables;
};

ReplaceEngine::ReplaceEngine() = default;
ReplaceEngine::~ReplaceEngine() = default;

BuildStatus ReplaceEngine::build(const ReplacePair* pairs, int32_t count,
                                 const EngineSettings& settings) {
  tables_.reset(new (std::nothrow) Tables);
  if (!tables_) {
    return BuildStatus::kNoMemory;
  }
  const BuildStatus status = tables_->tables.build(pairs, count, settings);
  if (status != BuildStatus::kBuilt) {
    tables_.reset();
  }
  return status;
}

size_t ReplaceEngine::maxSearchLen() const {
  return tables_ ? tables_->tables.maxSearchLen() : 0;
}

struct Replacer::Run {
  const ReplaceEngine& engine;
  EngineSettings settings;
  BlockPipeline pipeline;
  bool allocated = false;
};

Replacer::Replacer(const ReplaceEngine& engine, const EngineSettings& settings)
    : run_(new (std::nothrow) Run{engine, settings, {}, false}) {}

Replacer::~Replacer() = default;

bool Replacer::allocate() {
  if (!run_ || !run_->engine.tables_) {
    return false;
  }
  const ReplaceTables& tables = run_->engine.tables_->tables;
  const size_t blockSize =
      static_cast<size_t>(std::max(run_->settings.blockSize, 1));
  // The workers' memory comes with the first source that needs them; only
  // when the calling thread's own buffers cannot be had is the run out of
  // memory.
  run_->allocated = run_->pipeline.allocate(
      tables, std::max(run_->settings.threads, 1) - 1, blockSize);
  return run_->allocated;
}

bool Replacer::prime(int sourceFd) {
  return run_ && run_->allocated && run_->pipeline.prime(sourceFd);
}

bool Replacer::primeBytes(const uint8_t* bytes, size_t size) {
  return run_ && run_->allocated && run_->pipeline.primeBytes(bytes, size);
}

bool Replacer::readFailed() const {
  return run_ && run_->pipeline.readFailed();
}

int Replacer::readError() const {
  return run_ ? run_->pipeline.readError() : 0;
}

ReplaceResult Replacer::run(const OutputTarget& destination,
                            const ReplaceListener& listener) {
  if (!run_ || !run_->allocated) {
    return ReplaceResult{};
  }
  return run_->pipeline.run(destination, listener);
}

struct StreamReplacer::State {
  PushedStream stream;
  bool allocated = false;
};

StreamReplacer::StreamReplacer(const ReplaceEngine& engine,
                               const EngineSettings& settings)
    : state_(engine.tables_
                 ? new (std::nothrow)
                       State{PushedStream(engine.tables_->tables,
                                          static_cast<size_t>(
                                              std::max(settings.blockSize, 1))),
                             false}
                 : nullptr) {}

StreamReplacer::~StreamReplacer() = default;

bool StreamReplacer::start(const OutputTarget& destination,
                           const ReplaceListener& listener) {
  if (!state_) {
    return false;
  }
  if (!state_->allocated) {
    state_->allocated = state_->stream.allocate();
    if (!state_->allocated) {
      return false;
    }
  }
  state_->stream.start(destination, listener);
  return true;
}

void StreamReplacer::write(const uint8_t* bytes, size_t size) {
  if (state_ && state_->allocated) {
    state_->stream.write(bytes, size);
  }
}

ReplaceResult StreamReplacer::finish() {
  return state_ && state_->allocated ? state_->stream.finish()
                                     : ReplaceResult{};
}
