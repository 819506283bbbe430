#pragma once
// File work of an operation on a worker thread, polled from the manager's update on the main thread.

#include <chrono>
#include <functional>
#include <future>
#include <optional>

namespace Kelvane::Packages::Internal {

template <class T>
class BackgroundWork {
public:
    BackgroundWork() = default;
    explicit BackgroundWork(std::function<T()> work) : _future(std::async(std::launch::async, std::move(work))) {}

    bool IsStarted() const noexcept { return _future.valid(); }
    bool IsReady() const { return _future.valid() && _future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // The result once ready; rethrows the work's error. Once only.
    T Take() { return _future.get(); }

private:
    // Destroying an unfinished work waits for it (the work never touches the operation itself).
    std::future<T> _future;
};

}  // namespace Kelvane::Packages::Internal
