#pragma once
// File work of an operation on a worker thread, polled from the manager's update on the main thread. Short work
// runs on the shared worker pool; work that may wait long (a network fetch) gets a thread of its own.

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "Platform/Packages/Internal/WorkerPool.h"

namespace Kelvane::Packages::Internal {

enum class WorkLength { Short, WaitsLong };

template <class T>
class BackgroundWork {
public:
    BackgroundWork() = default;
    explicit BackgroundWork(std::function<T()> work, WorkLength length = WorkLength::Short) {
        if (length == WorkLength::WaitsLong) {
            _future = std::async(std::launch::async, std::move(work));
            return;
        }
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
        _future = task->get_future();
        WorkerPool::Shared().Submit([task] { (*task)(); });
    }

    bool IsStarted() const noexcept { return _future.valid(); }
    bool IsReady() const {
        return _future.valid() && _future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Returns once the result is ready or `until` has passed. Short work is usually done within a fraction of a
    // millisecond, less than a sleeping thread takes to be woken, so the wait polls for a moment before it sleeps.
    void WaitUntil(std::chrono::steady_clock::time_point until) const {
        if (!_future.valid()) return;
        const auto pollUntil = std::min(until, std::chrono::steady_clock::now() + kPollFor);
        while (std::chrono::steady_clock::now() < pollUntil) {
            if (IsReady()) return;
            std::this_thread::yield();
        }
        _future.wait_until(until);
    }
    // The result once ready; rethrows the work's error. Once only.
    T Take() { return _future.get(); }

private:
    static constexpr std::chrono::microseconds kPollFor{500};

    // The work never touches the operation itself, so dropping its result early is safe (a thread of its own is
    // waited for when dropped; the pool's work simply finishes unobserved).
    std::future<T> _future;
};

}  // namespace Kelvane::Packages::Internal
