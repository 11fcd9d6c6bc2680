// Work shared out among a few threads that the process keeps for it.
#pragma once
#include <functional>

namespace workers {

// The threads kept: one for each processor, at most 8.
int threadCount();

// Runs `work(i)` for each i in [0, n) at the same time and returns when every one has ended: i = 0
// on the calling thread, the others on the kept threads (threads that stay between calls, their
// memory warm). The first exception a work throws, in the order of i, goes on to the caller.
void run(int n, const std::function<void(int)> &work);

// The same with every work on the kept threads, while the calling thread calls `waiting()` about
// every `everyMs` until they have ended. When `waiting` throws, `stop()` is called, the works
// are waited for, and the exception goes on.
void runWaiting(int n, const std::function<void(int)> &work, int everyMs, const std::function<void()> &waiting,
                const std::function<void()> &stop);

} // namespace workers
