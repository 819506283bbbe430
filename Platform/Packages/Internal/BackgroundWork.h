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
    explicit BackgroundWork(std::function<T()> work, WorkLength length = WorkLength::Short) : _length(length) {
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
    // Work that waits on a server is only polled, for a little longer (a near server answers within it): the main
    // thread never sleeps on the network, and a slow server costs a frame at most 2 ms.
    void WaitUntil(std::chrono::steady_clock::time_point until) const {
        if (!_future.valid()) return;
        const auto pollFor = _length == WorkLength::Short ? kPollShortFor : kPollLongFor;
        const auto pollUntil = std::min(until, std::chrono::steady_clock::now() + pollFor);
        while (std::chrono::steady_clock::now() < pollUntil) {
            if (IsReady()) return;
            std::this_thread::yield();
        }
        if (_length == WorkLength::Short) _future.wait_until(until);
    }
    // The result once ready; rethrows the work's error. Once only.
    T Take() { return _future.get(); }

private:
    static constexpr std::chrono::microseconds kPollShortFor{500};
    static constexpr std::chrono::microseconds kPollLongFor{2000};

    // The work never touches the operation itself, so dropping its result early is safe (a thread of its own is
    // waited for when dropped; the pool's work simply finishes unobserved).
    std::future<T> _future;
    WorkLength _length = WorkLength::Short;
};

}  // namespace Kelvane::Packages::Internal
