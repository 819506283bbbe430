#pragma once
// The executor: where work leaves the main thread. A bounded set of worker threads, started one at a time as
// work arrives, runs each submitted item once, oldest first. One stop rule: the destructor runs what was
// submitted, then joins, so no item is ever lost. An item hands its result back to launcher code with
// Scheduler::Post, once; nothing waits on an item, except WaitIdle (engine reset, tests).
//
// An item never waits for a later item of the same executor: with every thread waiting, the later one would
// never run. Waiting for an earlier one is safe (it runs first).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Kelvane::Async {

class Executor {
public:
    // The process's executor: between two and four threads, half the cores. Lives until exit.
    static Executor& Shared();

    explicit Executor(std::size_t maxThreads);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Any thread. An exception escaping `work` goes to UnhandledExceptions.
    void Submit(std::function<void()> work);
    // Blocks until every item submitted before the call has run. Not from an item.
    void WaitIdle();

    std::size_t MaxThreads() const noexcept { return _maxThreads; }
    // Threads started so far (at most MaxThreads()).
    std::size_t ThreadCount() const;

private:
    void Run();

    const std::size_t _maxThreads;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<std::function<void()>> _queue;
    std::size_t _unfinished = 0;  // queued or running
    std::size_t _sleeping = 0;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace Kelvane::Async
