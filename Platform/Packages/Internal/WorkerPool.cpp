#include "Platform/Packages/Internal/WorkerPool.h"

#include <algorithm>

namespace Kelvane::Packages::Internal {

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
    }
    _wake.notify_all();
    for (auto& thread : _threads) thread.join();
}

void WorkerPool::Submit(std::function<void()> work) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(work));
    }
    _wake.notify_one();
}

void WorkerPool::Run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_stopping) return;
            work = std::move(_queue.front());
            _queue.pop_front();
        }
        work();
    }
}

}  // namespace Kelvane::Packages::Internal
