#pragma once
// The awaiter behind Yield and Delay: parks the coroutine in a scheduler until a later RunUpdate. A coroutine
// destroyed while parked withdraws itself, so the scheduler never resumes a freed frame.

#include <coroutine>
#include <cstdint>
#include <optional>

#include "Platform/Async/Scheduler.h"

namespace Kelvane::Async {

class SchedulerAwaiter {
public:
    // No delay: resume at the next RunUpdate. A delay: resume at the first RunUpdate whose game time reaches the
    // game time at the moment of awaiting plus delaySeconds.
    SchedulerAwaiter(Scheduler& scheduler, std::optional<double> delaySeconds) noexcept
        : _scheduler(&scheduler), _delaySeconds(delaySeconds) {}
    SchedulerAwaiter(const SchedulerAwaiter&) = delete;
    SchedulerAwaiter& operator=(const SchedulerAwaiter&) = delete;
    SchedulerAwaiter(SchedulerAwaiter&& other) noexcept
        : _scheduler(other._scheduler), _delaySeconds(other._delaySeconds), _waiterId(other._waiterId) {
        other._waiterId = 0;
    }
    ~SchedulerAwaiter() {
        if (_waiterId != 0) _scheduler->CancelWaiter(_waiterId);
    }

    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> awaiting) {
        std::optional<double> due;
        if (_delaySeconds) due = _scheduler->GameTime() + *_delaySeconds;
        _waiterId = _scheduler->AddWaiter(awaiting, due, Detail::LinkOf(awaiting));
    }
    void await_resume() noexcept { _waiterId = 0; }

private:
    Scheduler* _scheduler;
    std::optional<double> _delaySeconds;
    std::uint64_t _waiterId = 0;
};

}  // namespace Kelvane::Async
