// Work shared out among a few threads that the process keeps for it.
#include "data/workers.h"
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace workers {
namespace {
// Runs numbered works at the same time and holds the caller until they have ended. Both entry
// points put a Round on their own stack, which counts the works still running on the pool and
// keeps a slot for an exception per index. The works refer to that Round and to the caller's
// function, so every wait must finish before either goes out of scope. The pool is made at its
// first use.
QThreadPool &pool()
{
    static QThreadPool *kept = [] {
        auto *p = new QThreadPool; // never deleted: its threads may outlive every other object
        p->setMaxThreadCount(threadCount());
        p->setExpiryTimeout(60000); // a minute idle, then a thread ends
        return p;
    }();
    return *kept;
}

struct Round {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
    std::vector<std::exception_ptr> errors;

    Round(int works, int places) : running(works), errors(std::size_t(places)) {}
    void start(int i, const std::function<void(int)> &work)
    {
        pool().start([this, i, &work] {
            try {
                work(i);
            } catch (...) {
                errors[std::size_t(i)] = std::current_exception();
            }
            // Counting down and notifying under the lock keeps a waiter from returning, and so
            // from destroying this Round, before the notification is done.
            const std::lock_guard<std::mutex> hold(lock);
            if (--running == 0)
                ended.notify_all();
        });
    }
    bool waitFor(int ms)
    {
        std::unique_lock<std::mutex> hold(lock);
        return ended.wait_for(hold, std::chrono::milliseconds(ms), [this] { return running == 0; });
    }
    void waitAll()
    {
        std::unique_lock<std::mutex> hold(lock);
        ended.wait(hold, [this] { return running == 0; });
    }
    void rethrow() const
    {
        // Reads the slots without the lock, so it must follow a completed wait. If works 2 and 5
        // both threw, the exception of 2 goes on.
        for (const std::exception_ptr &e : errors)
            if (e)
                std::rethrow_exception(e);
    }
};
} // namespace

int threadCount()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
}

void run(int n, const std::function<void(int)> &work)
{
    if (n <= 0)
        return;
    // With n = 4, three works are counted for the pool, but there are four slots so that i indexes
    // them directly; slot 0 stays empty because work 0 reports through `mine`.
    Round round(n - 1, n);
    for (int i = 1; i < n; ++i)
        round.start(i, work);
    std::exception_ptr mine;
    try {
        work(0);
    } catch (...) {
        mine = std::current_exception();
    }
    round.waitAll();
    if (mine)
        std::rethrow_exception(mine);
    round.rethrow();
}

void runWaiting(int n, const std::function<void(int)> &work, int everyMs, const std::function<void()> &waiting,
                const std::function<void()> &stop)
{
    if (n <= 0)
        return;
    Round round(n, n);
    for (int i = 0; i < n; ++i)
        round.start(i, work);
    try {
        while (!round.waitFor(everyMs))
            waiting();
    } catch (...) {
        // stop() comes before the wait so that the works can end early; without the wait they
        // would go on using a Round that has gone.
        stop();
        round.waitAll();
        throw;
    }
    round.rethrow();
}

} // namespace workers
