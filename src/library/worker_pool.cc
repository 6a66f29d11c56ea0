#include "library/worker_pool.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A thread that waits for work, runs it and waits again, until the process
// ends.
class PoolThread {
 public:
  PoolThread() : thread_([this] { loop(); }) { thread_.detach(); }

  // Hands `work` to the thread; `done` is called when it has run.
  void start(const std::function<void()>* work, std::function<void()> done) {
    const std::lock_guard<std::mutex> lock(mutex_);
    work_ = work;
    done_ = std::move(done);
    wake_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return work_ != nullptr; });
      const std::function<void()>* work = work_;
      std::function<void()> done = std::move(done_);
      work_ = nullptr;
      lock.unlock();
      (*work)();
      done();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* work_ = nullptr;
  std::function<void()> done_;
  std::thread thread_;
};

std::mutex poolMutex;
// Idle threads; never freed: a detached thread must outlive the pool.
std::vector<PoolThread*>& idle() {
  static std::vector<PoolThread*>* threads = new std::vector<PoolThread*>;
  return *threads;
}

PoolThread* takeThread() {
  {
    const std::lock_guard<std::mutex> lock(poolMutex);
    if (!idle().empty()) {
      PoolThread* thread = idle().back();
      idle().pop_back();
      return thread;
    }
  }
  return new PoolThread;
}

}  // namespace

void runOnThreads(int threads, const std::function<void()>& work) {
  std::mutex doneMutex;
  std::condition_variable allDone;
  int running = 0;
  for (int t = 1; t < threads; ++t) {
    PoolThread* thread = takeThread();
    {
      const std::lock_guard<std::mutex> lock(doneMutex);
      ++running;
    }
    thread->start(&work, [&, thread] {
      {
        const std::lock_guard<std::mutex> lock(poolMutex);
        idle().push_back(thread);
      }
      const std::lock_guard<std::mutex> lock(doneMutex);
      if (--running == 0) {
        allDone.notify_one();
      }
    });
  }
  work();
  std::unique_lock<std::mutex> lock(doneMutex);
  allDone.wait(lock, [&] { return running == 0; });
}
