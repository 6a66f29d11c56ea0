// The library's threads for work spread over many items (replaceMany): kept
// from one call to the next, so that a call of a few milliseconds pays
// neither for starting threads nor for their memory arenas growing again.

#ifndef LIBRARY_WORKER_POOL_H_
#define LIBRARY_WORKER_POOL_H_

#include <functional>

// Runs `work` on `threads` threads at once, the calling one among them, and
// returns once every one has returned. `work` must not throw. Calls from
// several threads at once each get threads of their own.
void runOnThreads(int threads, const std::function<void()>& work);

#endif  // LIBRARY_WORKER_POOL_H_
