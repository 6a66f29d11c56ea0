#include "engine/block_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kPage = kPageSize;
// The start of a block is mended over at most this many positions; a block
// whose walks have not met by then is walked again in order from there on.
constexpr size_t kMendSpan = 8192;
// Extra slots beyond the workers, so that a worker finds a free slot while the
// calling thread writes the blocks before.
constexpr int kSpareSlots = 4;
constexpr size_t kTellBatch = 256;
constexpr size_t kWorkerStack = 512 * 1024;

}  // namespace

// A block in flight: its bytes, and what the walk from its start made of them.
struct BlockPipeline::Slot {
  enum class State { kFree, kPrimed, kBusy, kDone };

  AlignedBuffer input;
  AlignedBuffer output;
  std::unique_ptr<int32_t[]> indexes;
  State state = State::kFree;
  int64_t index = -1;
  // Wakes the worker waiting to read this slot's block in order, alone: the
  // block before it has been read.
  pthread_cond_t readTurn = PTHREAD_COND_INITIALIZER;
  BlockRead block;
  // The walk from the block's start: where it ended (or stopped, its output
  // being full), the bytes it wrote (none when it found no candidate, the
  // output being the input then), its replacements and their table indexes.
  size_t exit = 0;
  bool stopped = false;
  bool identity = false;
  size_t outputUsed = 0;
  int64_t count = 0;
  size_t indexCount = 0;
};

struct BlockPipeline::Worker {
  BlockPipeline* pipeline = nullptr;
  BlockWalker walker;
  OutputSink sink;
  pthread_t thread;
};

BlockPipeline::~BlockPipeline() {
  release();
}

void BlockPipeline::release() {
  delete[] slots_;
  delete[] workers_;
  slots_ = nullptr;
  slotCount_ = 0;
  slotCapacity_ = 0;
  workers_ = nullptr;
  workerCount_ = 0;
  delete callerWorker_;
  callerWorker_ = nullptr;
  output_.release();
  staging_.release();
  mendRecords_.reset();
}

bool BlockPipeline::allocate(const ReplaceTables& tables, int workers,
                             size_t blockSize) {
  release();
  tables_ = &tables;
  blockSize_ = std::max<size_t>(blockSize, 1);
  wantedWorkers_ = std::max(workers, 0);
  workersAllocated_ = false;
  workerCount_ = 0;
  slotCapacity_ = wantedWorkers_ > 0 ? wantedWorkers_ + kSpareSlots : 1;
  slotCount_ = 1;
  // A block walked ahead keeps its output until its turn: room for twice its
  // bytes, beyond which its walk stops and the rest waits for the turn.
  outputCapacity_ = 2 * blockSize_ + kPage;
  const size_t sinkCapacity = std::max(blockSize_, kPage);
  slots_ = new (std::nothrow) Slot[slotCapacity_];
  output_ = OutputSink::allocateBuffer(sinkCapacity);
  staging_ = AlignedBuffer::allocate(PageWriter::kPage, kPage);
  mendRecords_ = allocateArray<int32_t>(kMendSpan);
  if (slots_ == nullptr || !output_ || !staging_ || !mendRecords_ ||
      !walker_.allocate(tables)) {
    return false;
  }
  sink_.attach(output_.get(), sinkCapacity, nullptr);
  slots_[0].input = AlignedBuffer::allocate(inputSize(), kPage);
  return static_cast<bool>(slots_[0].input);
}

size_t BlockPipeline::inputSize() const {
  return BlockSource::bufferSize(blockSize_, tables_->lookAhead());
}

void BlockPipeline::ensureWorkers() {
  if (workersAllocated_) {
    return;
  }
  workersAllocated_ = true;
  // Where memory is short, fewer workers may still fit; with none, the
  // calling thread does it all.
  for (int workers = wantedWorkers_; workers > 0; workers /= 2) {
    if (allocateWorkers(workers)) {
      workerCount_ = workers;
      slotCount_ = workers + kSpareSlots;
      return;
    }
    releaseWorkers();
  }
}

bool BlockPipeline::allocateWorkers(int workers) {
  workers_ = new (std::nothrow) Worker[workers];
  if (workers_ == nullptr) {
    return false;
  }
  for (int i = 0; i < workers + kSpareSlots; ++i) {
    Slot& slot = slots_[i];
    if (!slot.input) {
      slot.input = AlignedBuffer::allocate(inputSize(), kPage);
    }
    // The index list is only touched under a terminal.
    slot.output = OutputSink::allocateBuffer(outputCapacity_);
    slot.indexes = allocateArray<int32_t>(blockSize_ + kTellBatch);
    if (!slot.input || !slot.output || !slot.indexes) {
      return false;
    }
  }
  for (int i = 0; i < workers; ++i) {
    workers_[i].pipeline = this;
    if (!workers_[i].walker.allocate(*tables_)) {
      return false;
    }
  }
  callerWorker_ = new (std::nothrow) Worker;
  return callerWorker_ != nullptr && callerWorker_->walker.allocate(*tables_);
}

void BlockPipeline::releaseWorkers() {
  delete[] workers_;
  workers_ = nullptr;
  delete callerWorker_;
  callerWorker_ = nullptr;
  for (int i = 0; i < slotCapacity_; ++i) {
    if (i > 0) {
      slots_[i].input.release();
    }
    slots_[i].output.release();
    slots_[i].indexes.reset();
  }
}

bool BlockPipeline::needsWorkers() const {
  return wantedWorkers_ > 0 && !fitsTwoBlocks();
}

bool BlockPipeline::prime(int sourceFd) {
  if (slots_ == nullptr) {
    return false;
  }
  source_.open(sourceFd, blockSize_, tables_->lookAhead(), wantedWorkers_ > 0,
               &tables_->frontier());
  // Only a source larger than two blocks gets the workers' memory.
  if (needsWorkers()) {
    ensureWorkers();
  }
  return primeOpened();
}

bool BlockPipeline::primeBytes(const uint8_t* bytes, size_t size) {
  if (slots_ == nullptr) {
    return false;
  }
  source_.openBytes(bytes, size, blockSize_, tables_->lookAhead());
  if (needsWorkers()) {
    ensureWorkers();
  }
  return primeOpened();
}

bool BlockPipeline::primeOpened() {
  readError_ = 0;
  nextBlock_ = 0;
  endBlock_ = INT64_MAX;
  readTurn_ = 0;
  stopping_ = false;
  afterPause_ = false;
  passed_ = 0;
  passedEntry_ = 0;
  for (int i = 0; i < slotCount_; ++i) {
    slots_[i].state = Slot::State::kFree;
    slots_[i].index = -1;
  }
  Slot& first = slots_[0];
  readBlock(first, 0);
  first.state = Slot::State::kPrimed;
  first.index = 0;
  readError_ = first.block.error;
  return first.block.length > 0;
}

ReplaceResult BlockPipeline::run(const OutputTarget& destination,
                                 const ReplaceListener& listener) {
  destination_.open(destination, staging_.get());
  onBatch_ = listener.onBatch;
  onPause_ = listener.onPause;
  context_ = listener.context;
  replacements_ = 0;
  sink_.attach(output_.get(), sink_.capacity(), &destination_);
  walker_.setOutput(&sink_);
  walker_.setListener(listener);
  walker_.setReplacements(0);
  if (slots_ == nullptr || slots_[0].state != Slot::State::kPrimed) {
    ReplaceResult nothing;
    nothing.readFailed = readFailed();
    nothing.readError = readError_;
    return nothing;
  }
  return workerCount_ > 0 && !fitsTwoBlocks() ? runAhead() : runInOrder();
}

bool BlockPipeline::fitsTwoBlocks() const {
  // Starting the workers would cost more than they could take over.
  return source_.knownSize() > 0 && source_.knownSize() <= 2 * blockSize_;
}

ReplaceResult BlockPipeline::finishRun() {
  sink_.flush();
  destination_.finish();
  ReplaceResult result;
  result.replacements = replacements_ + walker_.replacements();
  result.readFailed = readFailed();
  result.readError = readError_;
  result.writeFailed = destination_.failed();
  result.writeError = destination_.error();
  return result;
}

void BlockPipeline::sendStream(const BlockRead& block) {
  // A stream's reader waits for what has been decided so far; the rest of a
  // page is not worth the wait.
  if (source_.stream()) {
    sink_.flush();
    destination_.sendStaged();
    if (block.paused && onPause_ != nullptr) {
      onPause_(context_);
    }
  }
}

ReplaceResult BlockPipeline::runInOrder() {
  Slot& slot = slots_[0];
  size_t cursor = 0;
  for (int64_t k = 0;; ++k) {
    if (k > 0) {
      readBlock(slot, k);
    }
    noteRead(slot.block);
    cursor = walkInOrder(slot.block, cursor);
    if (slot.block.last) {
      break;
    }
    sendStream(slot.block);
    // The next block's text starts where this one's positions end.
    cursor -= slot.block.decideEnd;
    notePassed(k + 1, cursor);
  }
  return finishRun();
}

size_t BlockPipeline::walkInOrder(const BlockRead& block, size_t cursor) {
  if (cursor >= block.decideEnd) {
    return cursor;
  }
  return walker_.walk(block.text, cursor, block.decideEnd, block.length);
}

ReplaceResult BlockPipeline::runAhead() {
  const int started = startWorkers();
  if (started == 0) {
    return runInOrder();
  }
  size_t cursor = 0;
  for (int64_t k = 0;; ++k) {
    Slot& slot = awaitBlock(k);
    noteRead(slot.block);
    cursor = commit(slot, cursor);
    const BlockRead block = slot.block;
    freeSlot(slot);
    if (block.last) {
      break;
    }
    sendStream(block);
    cursor -= block.decideEnd;
    notePassed(k + 1, cursor);
  }
  stopWorkers(started);
  return finishRun();
}

int BlockPipeline::startWorkers() {
  // A worker needs little stack: its walker and buffers live in the slots
  // and the worker's own allocation.
  pthread_attr_t attributes;
  const bool small = pthread_attr_init(&attributes) == 0;
  if (small) {
    pthread_attr_setstacksize(&attributes, kWorkerStack);
  }
  int started = 0;
  for (; started < workerCount_; ++started) {
    if (pthread_create(&workers_[started].thread, small ? &attributes : nullptr,
                       workerMain, &workers_[started]) != 0) {
      break;
    }
  }
  if (small) {
    pthread_attr_destroy(&attributes);
  }
  return started;
}

void BlockPipeline::stopWorkers(int started) {
  pthread_mutex_lock(&mutex_);
  stopping_ = true;
  pthread_cond_broadcast(&slotFreed_);
  pthread_cond_broadcast(&blockPassed_);
  for (int i = 0; i < slotCount_; ++i) {
    pthread_cond_broadcast(&slots_[i].readTurn);
  }
  pthread_mutex_unlock(&mutex_);
  for (int i = 0; i < started; ++i) {
    pthread_join(workers_[i].thread, nullptr);
  }
}

void* BlockPipeline::workerMain(void* worker) {
  Worker& self = *static_cast<Worker*>(worker);
  self.pipeline->workLoop(self);
  return nullptr;
}

void BlockPipeline::workLoop(Worker& worker) {
  int64_t index = 0;
  Slot* slot = nullptr;
  while (claim(&index, &slot)) {
    if (slot->state != Slot::State::kPrimed) {
      readBlock(*slot, index);
    }
    walkAhead(worker, *slot);
    pthread_mutex_lock(&mutex_);
    slot->state = Slot::State::kDone;
    pthread_cond_signal(&blockDone_);
    pthread_mutex_unlock(&mutex_);
  }
}

bool BlockPipeline::claim(int64_t* index, Slot** slot) {
  pthread_mutex_lock(&mutex_);
  while (!stopping_ && nextBlock_ < endBlock_) {
    if (claimNext(index, slot)) {
      pthread_mutex_unlock(&mutex_);
      return true;
    }
    pthread_cond_wait(&slotFreed_, &mutex_);
  }
  pthread_mutex_unlock(&mutex_);
  return false;
}

bool BlockPipeline::claimNext(int64_t* index, Slot** slot) {
  if (stopping_ || nextBlock_ >= endBlock_) {
    return false;
  }
  const int64_t k = nextBlock_;
  Slot& candidate = slots_[k % slotCount_];
  const bool primed =
      candidate.state == Slot::State::kPrimed && candidate.index == k;
  if (candidate.state != Slot::State::kFree && !primed) {
    return false;
  }
  ++nextBlock_;
  if (!primed) {
    candidate.state = Slot::State::kBusy;
    candidate.index = k;
  }
  *index = k;
  *slot = &candidate;
  return true;
}

void BlockPipeline::readBlock(Slot& slot, int64_t index) {
  // A source read in order is read by one thread at a time, block after
  // block. A pipeline that stops before this block's turn has come has read
  // the last block already: this one is never read, and never taken.
  const bool inOrder = !source_.positional() && workerCount_ > 0;
  // The walk of a stream's block may go on into the bytes it carries to the
  // next, which then decides from where the walk enters it, once that is
  // known. After a pause it is waited for (the bytes that come next may be
  // few); other blocks are read ahead of the walk.
  size_t entry = 0;
  if (inOrder || source_.stream()) {
    pthread_mutex_lock(&mutex_);
    while (readTurn_ != index && !stopping_) {
      pthread_cond_wait(&slot.readTurn, &mutex_);
    }
    while (afterPause_ && passed_ < index && !stopping_) {
      pthread_cond_wait(&blockPassed_, &mutex_);
    }
    const bool turn = readTurn_ == index && (!afterPause_ || passed_ >= index);
    entry = passed_ == index ? passedEntry_ : 0;
    pthread_mutex_unlock(&mutex_);
    if (!turn) {
      slot.block = BlockRead{};
      slot.block.last = true;
      return;
    }
  }
  slot.block = source_.read(index, slot.input.get(), entry);
  pthread_mutex_lock(&mutex_);
  readTurn_ = index + 1;
  afterPause_ = slot.block.paused;
  if (inOrder) {
    pthread_cond_signal(&slots_[(index + 1) % slotCount_].readTurn);
  }
  if (slot.block.last && index + 1 < endBlock_) {
    // Workers waiting for a slot look again, and find nothing more to do.
    endBlock_ = index + 1;
    pthread_cond_broadcast(&slotFreed_);
  }
  pthread_mutex_unlock(&mutex_);
}

void BlockPipeline::walkAhead(Worker& worker, Slot& slot) {
  const BlockRead& block = slot.block;
  slot.count = 0;
  slot.indexCount = 0;
  slot.stopped = false;
  slot.outputUsed = 0;
  worker.sink.attach(slot.output.get(), outputCapacity_, nullptr);
  worker.walker.setOutput(&worker.sink);
  ReplaceListener keeper;
  keeper.onBatch = onBatch_ != nullptr ? keepIndexes : nullptr;
  keeper.context = &slot;
  worker.walker.setListener(keeper);
  worker.walker.setReplacements(0);
  slot.exit = block.decideEnd > 0
                  ? worker.walker.walkAhead(block.text, block.decideEnd,
                                            block.length, &slot.identity)
                  : 0;
  slot.identity = slot.identity || block.decideEnd == 0;
  slot.stopped = worker.walker.stopped();
  slot.outputUsed = worker.sink.used();
  slot.count = worker.walker.replacements();
}

void BlockPipeline::keepIndexes(void* context, const int32_t* pairIndexes,
                                int32_t count) {
  Slot& slot = *static_cast<Slot*>(context);
  std::memcpy(slot.indexes.get() + slot.indexCount, pairIndexes,
              static_cast<size_t>(count) * sizeof(int32_t));
  slot.indexCount += static_cast<size_t>(count);
}

BlockPipeline::Slot& BlockPipeline::awaitBlock(int64_t index) {
  Slot& slot = slots_[index % slotCount_];
  // Rather than wait for a block, the calling thread walks one that no
  // worker has taken yet, as a worker would: on two processors, two walks at
  // a time instead of one. Not for a stream, whose next read may wait for
  // bytes while what is walked waits to be written.
  const bool helps = source_.positional();
  pthread_mutex_lock(&mutex_);
  while (!(slot.index == index && slot.state == Slot::State::kDone)) {
    int64_t other = 0;
    Slot* taken = nullptr;
    if (helps && claimNext(&other, &taken)) {
      pthread_mutex_unlock(&mutex_);
      if (taken->state != Slot::State::kPrimed) {
        readBlock(*taken, other);
      }
      walkAhead(*callerWorker_, *taken);
      pthread_mutex_lock(&mutex_);
      taken->state = Slot::State::kDone;
      continue;
    }
    pthread_cond_wait(&blockDone_, &mutex_);
  }
  pthread_mutex_unlock(&mutex_);
  return slot;
}

void BlockPipeline::notePassed(int64_t blocks, size_t entry) {
  if (!source_.stream()) {
    return;
  }
  pthread_mutex_lock(&mutex_);
  passed_ = blocks;
  passedEntry_ = entry;
  pthread_cond_signal(&blockPassed_);
  pthread_mutex_unlock(&mutex_);
}

void BlockPipeline::freeSlot(Slot& slot) {
  pthread_mutex_lock(&mutex_);
  slot.state = Slot::State::kFree;
  pthread_cond_signal(&slotFreed_);
  pthread_mutex_unlock(&mutex_);
}

size_t BlockPipeline::commit(Slot& slot, size_t entry) {
  const BlockRead& block = slot.block;
  if (entry >= block.decideEnd) {
    // The last match of the blocks before covers this one whole.
    return entry;
  }
  Mend mend{0, 0, 0};
  if (entry > 0 && !mendStart(slot, entry, &mend)) {
    // The walks did not meet: the rest of the block is walked in order.
    return walkInOrder(block, mend.from);
  }
  // From mend.from on, the walk ahead is the walk in order.
  sink_.flush();
  if (slot.identity) {
    destination_.write(block.text + mend.from, block.decideEnd - mend.from);
  } else {
    destination_.write(slot.output.get() + mend.output,
                       slot.outputUsed - mend.output);
  }
  const size_t told = static_cast<size_t>(mend.count);
  if (onBatch_ != nullptr) {
    tellInOrder(slot.indexes.get() + told, slot.indexCount - told);
  }
  replacements_ += slot.count - mend.count;
  return slot.stopped ? walkInOrder(block, slot.exit) : slot.exit;
}

void BlockPipeline::tellInOrder(const int32_t* pairIndexes, size_t count) {
  if (onBatch_ != nullptr && count > 0) {
    onBatch_(context_, pairIndexes, static_cast<int32_t>(count));
  }
}

bool BlockPipeline::mendStart(Slot& slot, size_t entry, Mend* mend) {
  const BlockRead& block = slot.block;
  const PairInfo* const pairs = tables_->pairs();
  const uint8_t* const replaceText = tables_->replaceText();
  const size_t span = std::min(block.decideEnd, kMendSpan);
  const size_t scanEnd = std::min(block.length, span + tables_->lookAhead());
  tables_->matcher().scanBackward(block.text, 0, scanEnd, span,
                                  mendRecords_.get());
  // The next match from `from`, or span when there is none in the records.
  auto nextMatch = [&](size_t from) {
    size_t p = std::min(from, span);
    while (p < span && mendRecords_[p] < 0) {
      ++p;
    }
    return p;
  };
  // The walk ahead from the start (s, with its output and count so far) and
  // the walk in order from the entry (t), each moved on while it is behind.
  // They have met once one of them stands in a gap of the other: from there
  // on both look for the next match from the same place.
  size_t s = 0;
  size_t os = 0;
  int64_t ns = 0;
  size_t t = entry;
  int32_t batch[kTellBatch];
  size_t batched = 0;
  bool met = false;
  while (!met) {
    if (s == t) {
      met = true;
    } else if (s < t) {
      const size_t p = nextMatch(s);
      if (p >= t) {
        os += t - s;
        s = t;
      } else if (p == span) {
        break;  // beyond the records: not known
      } else {
        const PairInfo& pair = pairs[mendRecords_[p]];
        os += (p - s) + pair.replaceLength;
        ++ns;
        s = p + pair.searchLength;
      }
    } else {
      const size_t p = nextMatch(t);
      if (p >= s) {
        sink_.append(block.text + t, s - t);
        t = s;
      } else if (p == span) {
        break;
      } else {
        const PairInfo& pair = pairs[mendRecords_[p]];
        sink_.append(block.text + t, p - t);
        sink_.append(replaceText + pair.replaceOffset, pair.replaceLength);
        ++replacements_;
        batch[batched++] = pair.winner;
        if (batched == kTellBatch) {
          tellInOrder(batch, batched);
          batched = 0;
        }
        t = p + pair.searchLength;
      }
    }
  }
  tellInOrder(batch, batched);
  // The walk ahead's output reaches only as far as it went.
  if (met && (!slot.stopped || s <= slot.exit)) {
    *mend = Mend{s, os, ns};
    return true;
  }
  mend->from = t;
  return false;
}
