#include "Platform/Async/Executor.h"

#include <algorithm>

#include "Platform/Async/UnhandledExceptions.h"

namespace Kelvane::Async {

Executor& Executor::Shared() {
    static Executor executor(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4));
    return executor;
}

Executor::Executor(std::size_t maxThreads) : _maxThreads(std::max<std::size_t>(maxThreads, 1)) {}

Executor::~Executor() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (auto& thread : _threads) thread.join();
}

void Executor::Submit(std::function<void()> work) {
    std::unique_lock lock(_mutex);
    _queue.push_back(std::move(work));
    ++_unfinished;
    // A sleeping thread takes it; otherwise one more starts while the bound allows.
    if (_sleeping == 0 && _threads.size() < _maxThreads) {
        _threads.emplace_back([this] { Run(); });
        return;
    }
    lock.unlock();
    _wake.notify_one();
}

void Executor::WaitIdle() {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _unfinished == 0; });
}

std::size_t Executor::ThreadCount() const {
    std::lock_guard lock(_mutex);
    return _threads.size();
}

void Executor::Run() {
    std::unique_lock lock(_mutex);
    while (true) {
        ++_sleeping;
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        --_sleeping;
        if (_queue.empty()) return;  // stopping, and everything submitted has run
        auto work = std::move(_queue.front());
        _queue.pop_front();
        lock.unlock();
        try {
            work();
        } catch (...) {
            UnhandledExceptions::Report(std::current_exception());
        }
        work = nullptr;  // what the item holds is released before it counts as run
        lock.lock();
        if (--_unfinished == 0) _idle.notify_all();
    }
}

}  // namespace Kelvane::Async
