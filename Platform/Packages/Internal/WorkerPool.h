#pragma once
// The package manager's file workers: a few threads kept for the life of the process, so a short load does not
// pay for a thread of its own. Work that may wait long (network fetches) gets a thread of its own instead
// (BackgroundWork's WaitsLong), so it never holds the pool up. A worker that has finished its work looks for
// more for 50 µs before it sleeps: one load's completion often starts the next, and waking a sleeping thread
// takes about as long as loading a small asset.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Kelvane::Packages::Internal {

class WorkerPool {
public:
    // The process's pool: between two and four threads.
    static WorkerPool& Shared();

    explicit WorkerPool(unsigned threads);
    // Work not started yet is dropped; the running work is waited for.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread. Work runs in the order submitted.
    void Submit(std::function<void()> work);

private:
    void Run();
    // Looks for new work for a short while without sleeping.
    void SpinForWork();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _queue;
    std::atomic<std::size_t> _queued = 0;   // _queue.size(), readable without the mutex
    std::atomic<std::size_t> _spinning = 0;  // workers in SpinForWork
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace Kelvane::Packages::Internal
