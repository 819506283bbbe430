#include "Platform/Packages/Internal/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace Kelvane::Packages::Internal {

namespace {

constexpr auto SpinTime = std::chrono::microseconds(50);

// Tells the processor this is a wait loop, sparing the core's other thread and power.
void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(std::clamp(std::thread::hardware_concurrency() / 2, 2U, 4U));
    return pool;
}

WorkerPool::WorkerPool(unsigned threads) {
    _threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) _threads.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
        _queued.store(0);
    }
    _wake.notify_all();
    for (auto& thread : _threads) thread.join();
}

void WorkerPool::Submit(std::function<void()> work) {
    bool wake = false;
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(work));
        _queued.store(_queue.size());
        // A spinning worker takes the work without a wake-up; more work than spinners wakes a sleeper. A spinner
        // that stops before it sees the work finds it when it takes the mutex to sleep.
        wake = _queue.size() > _spinning.load();
    }
    if (wake) _wake.notify_one();
}

void WorkerPool::SpinForWork() {
    _spinning.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    while (_queued.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) Pause();
    _spinning.fetch_sub(1);
}

void WorkerPool::Run() {
    for (bool worked = false;; worked = true) {
        if (worked) SpinForWork();
        std::function<void()> work;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            work = std::move(_queue.front());
            _queue.pop_front();
            _queued.store(_queue.size());
        }
        work();
    }
}

}  // namespace Kelvane::Packages::Internal
