#pragma once
// FireAndForget: the return type of a coroutine that nobody awaits. It starts at once, frees itself when it ends,
// and reports an exception escaping it to UnhandledExceptions instead of losing it.

#include <coroutine>
#include <exception>
#include <utility>

#include "Platform/Async/Task.h"
#include "Platform/Async/UnhandledExceptions.h"

namespace Kelvane::Async {

struct FireAndForget {
    struct promise_type {
        // Nobody holds the frame: a scheduler that drops it while it waits frees it (Scheduler::Clear).
        static constexpr bool SelfOwned = true;

        FireAndForget get_return_object() const noexcept { return {}; }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { UnhandledExceptions::Report(std::current_exception()); }
    };
};

// Lets task run on by itself; its exception, if any, goes to UnhandledExceptions.
template <typename T>
FireAndForget Forget(Task<T> task) {
    co_await std::move(task);
}

}  // namespace Kelvane::Async
