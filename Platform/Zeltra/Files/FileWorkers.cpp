#include "Platform/Zeltra/Files/FileWorkers.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Async/Scheduler.h"

namespace Zeltra {

namespace {

constexpr int WorkerCount = 2;

class Pool {
public:
    Pool() {
        // Jobs post to the main scheduler: it must outlive the pool, so it is made first (destroyed last).
        Kelvane::Async::Scheduler::Main();
        for (int i = 0; i < WorkerCount; ++i) _threads.emplace_back([this] { Work(); });
    }
    ~Pool() {
        {
            const std::lock_guard guard(_lock);
            _stopping = true;
        }
        _wake.notify_all();
        for (auto& thread : _threads) thread.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void Run(std::function<void()> job) {
        {
            const std::lock_guard guard(_lock);
            _jobs.push_back(std::move(job));
            ++_unfinished;
        }
        _wake.notify_one();
    }

    void WaitIdle() {
        std::unique_lock guard(_lock);
        _idle.wait(guard, [this] { return _unfinished == 0; });
    }

private:
    void Work() {
        std::unique_lock guard(_lock);
        for (;;) {
            _wake.wait(guard, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) {
                _jobs.clear();  // the process ends: jobs not begun are dropped, begun ones finish
                return;
            }
            auto job = std::move(_jobs.front());
            _jobs.pop_front();
            guard.unlock();
            try {
                job();
            } catch (...) {
                // A job reports its own errors; nothing may escape a worker thread.
            }
            job = nullptr;  // what the job holds is released before it counts as finished
            guard.lock();
            if (--_unfinished == 0) _idle.notify_all();
        }
    }

    std::mutex _lock;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<std::function<void()>> _jobs;
    std::size_t _unfinished = 0;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

std::atomic<bool> g_started{false};

Pool& Workers() {
    static Pool pool;
    g_started.store(true, std::memory_order_release);
    return pool;
}

}  // namespace

void FileWorkers::Run(std::function<void()> job) { Workers().Run(std::move(job)); }

void FileWorkers::WaitIdle() {
    if (g_started.load(std::memory_order_acquire)) Workers().WaitIdle();  // no threads started for nothing
}

}  // namespace Zeltra
