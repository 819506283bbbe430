/*
 * Post and the destructor change the job queue and the stop flag under one mutex and then wake
 * threads through one condition variable, while Run takes a job under that mutex but executes it
 * unlocked, so jobs can overlap and can themselves call Post.
 */
#include "Platform/Net/WorkerPool.h"

#include <algorithm>

namespace Kelvane::Net {

WorkerPool::WorkerPool(std::size_t threads) {
    // A count of 0 still starts one thread; without it posted jobs would never run.
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) _threads.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _posted.notify_all();
    for (auto& thread : _threads) thread.join();
}

void WorkerPool::Post(std::function<void()> job) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _posted.notify_one();
}

void WorkerPool::Run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _posted.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_jobs.empty()) return;  // stopping, and nothing is left
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        job();
    }
}

}  // namespace Kelvane::Net
