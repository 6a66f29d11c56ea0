// The run of the block engine on several threads. Worker threads read the
// blocks of the source and walk each from its own start, ahead of its turn;
// the calling thread takes the blocks in order, mends the start of each whose
// walk should have begun a few bytes later (where the last match of the block
// before ended), tells the replacements and writes the output. With no worker
// the calling thread does it all, block by block.

#ifndef ENGINE_BLOCK_PIPELINE_H_
#define ENGINE_BLOCK_PIPELINE_H_

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/aligned_memory.h"
#include "engine/block_source.h"
#include "engine/block_walker.h"
#include "engine/engine.h"
#include "engine/output_sink.h"
#include "engine/replace_tables.h"

class BlockPipeline {
 public:
  BlockPipeline() = default;
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Allocates what the calling thread needs for blocks deciding `blockSize`
  // positions, to run with up to `workers` worker threads (0: the calling
  // thread alone), whose memory prime takes only for a source larger than two
  // blocks, and fewer of them where memory is short. The tables must outlive
  // the pipeline. False when memory cannot be had.
  bool allocate(const ReplaceTables& tables, int workers, size_t blockSize);

  // Reads the first block of `sourceFd` (from its current offset), or of
  // `size` bytes in memory; false when the source gives no byte (it is empty,
  // or its first read fails; readFailed() tells which).
  bool prime(int sourceFd);
  bool primeBytes(const uint8_t* bytes, size_t size);
  bool readFailed() const { return readError_ != 0; }
  int readError() const { return readError_; }

  // Streams the source after prime to its end into destFd with every
  // replacement made, telling the replacements in source order through
  // the listener. Starts the worker threads
  // and ends them before it returns; a thread that cannot be started is not
  // an error, the run goes on with fewer.
  ReplaceResult run(const OutputTarget& destination,
                    const ReplaceListener& listener);

 private:
  struct Slot;
  struct Worker;
  // Where the walk ahead of a block takes over from the walk in order, once
  // the two have met: the position, and the output bytes and replacements the
  // walk ahead had made before it. Until they meet, `from` is where the walk
  // in order stands.
  struct Mend {
    size_t from;
    size_t output;
    int64_t count;
  };

  void release();
  size_t inputSize() const;
  bool needsWorkers() const;
  void ensureWorkers();
  bool allocateWorkers(int workers);
  void releaseWorkers();
  bool primeOpened();
  ReplaceResult runInOrder();
  ReplaceResult finishRun();
  // After a stream's block: what it decided goes out at once.
  void sendStream(const BlockRead& block);
  // Keeps the first failed read's errno.
  void noteRead(const BlockRead& block) {
    if (readError_ == 0) {
      readError_ = block.error;
    }
  }
  // True for a file so small that the calling thread alone walks it.
  bool fitsTwoBlocks() const;
  ReplaceResult runAhead();
  int startWorkers();
  void stopWorkers(int started);
  static void* workerMain(void* worker);
  void workLoop(Worker& worker);
  bool claim(int64_t* index, Slot** slot);
  // Under mutex_: takes the next block when its slot is free; false, with
  // nothing taken, when it is not or no block is left.
  bool claimNext(int64_t* index, Slot** slot);
  void readBlock(Slot& slot, int64_t index);
  // The calling thread has passed `blocks` blocks of a stream, and its walk
  // enters the next at `entry`.
  void notePassed(int64_t blocks, size_t entry);
  void walkAhead(Worker& worker, Slot& slot);
  Slot& awaitBlock(int64_t index);
  void freeSlot(Slot& slot);
  size_t commit(Slot& slot, size_t entry);
  // Walks the block in order from `entry` while walking it from its start as
  // the walk ahead did, until the two meet; false when they do not within a
  // few thousand positions.
  bool mendStart(Slot& slot, size_t entry, Mend* mend);
  size_t walkInOrder(const BlockRead& block, size_t cursor);
  void tellInOrder(const int32_t* pairIndexes, size_t count);
  static void keepIndexes(void* slot, const int32_t* pairIndexes,
                          int32_t count);

  const ReplaceTables* tables_ = nullptr;
  size_t blockSize_ = 0;
  BlockSource source_;
  int readError_ = 0;

  // The blocks in flight: block k goes to slot k % slotCount_.
  Slot* slots_ = nullptr;
  int slotCount_ = 0;
  int slotCapacity_ = 0;
  Worker* workers_ = nullptr;
  int workerCount_ = 0;
  // The calling thread's walker for the blocks it walks ahead while it would
  // wait.
  Worker* callerWorker_ = nullptr;
  // The workers asked for, and whether their memory has been taken.
  int wantedWorkers_ = 0;
  bool workersAllocated_ = false;
  size_t outputCapacity_ = 0;

  // The calling thread's walker and output, for the blocks it walks itself,
  // and the records of the stretch it mends at the start of a block.
  BlockWalker walker_;
  AlignedBuffer output_;
  AlignedBuffer staging_;
  OutputSink sink_;
  PageWriter destination_;
  std::unique_ptr<int32_t[]> mendRecords_;
  ReplaceBatchCallback onBatch_ = nullptr;
  void (*onPause_)(void* context) = nullptr;
  void* context_ = nullptr;
  int64_t replacements_ = 0;

  // Shared between the threads, under mutex_.
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  // Each wakes the threads that wait for it alone: the calling thread for a
  // walked block, a worker for a free slot (and each slot's readTurn the
  // worker that reads its block next).
  pthread_cond_t blockDone_ = PTHREAD_COND_INITIALIZER;
  pthread_cond_t slotFreed_ = PTHREAD_COND_INITIALIZER;
  int64_t nextBlock_ = 0;
  // The first block that decides nothing, once known.
  int64_t endBlock_ = INT64_MAX;
  // In order: the next block to be read.
  int64_t readTurn_ = 0;
  bool stopping_ = false;
  // A stream: whether the block read last paused, and the blocks the calling
  // thread has passed, with where its walk enters the next. A block after a
  // pause is read once that entry is known (blockPassed_).
  bool afterPause_ = false;
  int64_t passed_ = 0;
  size_t passedEntry_ = 0;
  pthread_cond_t blockPassed_ = PTHREAD_COND_INITIALIZER;
};

#endif  // ENGINE_BLOCK_PIPELINE_H_
