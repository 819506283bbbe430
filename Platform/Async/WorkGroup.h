#pragma once
// The items one owner hands to an executor, counted, so the owner can wait for its own before it goes (their
// closures point at it). Submit is thread-safe, including from an item of the group.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

#include "Platform/Async/Executor.h"

namespace Kelvane::Async {

class WorkGroup {
public:
    explicit WorkGroup(Executor& executor = Executor::Shared()) : _executor(executor) {}
    // Waits for the group's items.
    ~WorkGroup() { Wait(); }
    WorkGroup(const WorkGroup&) = delete;
    WorkGroup& operator=(const WorkGroup&) = delete;

    void Submit(std::function<void()> work) {
        {
            std::lock_guard lock(_mutex);
            ++_unfinished;
        }
        _executor.Submit([this, work = std::move(work)]() mutable {
            struct Done {
                WorkGroup& group;
                ~Done() { group.Finished(); }
            } done{*this};
            std::exchange(work, nullptr)();
        });
    }

    // Blocks until every item submitted through the group, and the items those submit, have run. Not from an item.
    void Wait() {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return _unfinished == 0; });
    }

private:
    void Finished() {
        std::lock_guard lock(_mutex);
        if (--_unfinished == 0) _idle.notify_all();
    }

    Executor& _executor;
    std::mutex _mutex;
    std::condition_variable _idle;
    std::size_t _unfinished = 0;
};

}  // namespace Kelvane::Async
