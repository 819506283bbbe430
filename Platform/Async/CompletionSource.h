#pragma once
// CompletionSource<T>: a one-shot result shared between the code that completes an operation and the coroutine
// that awaits it — the building block for awaiting engine and package-manager operations. Copies share one
// state. Complete it on the main thread with TrySet*, or from any thread with Post*, which completes it on the
// main thread at the scheduler's next RunUpdate. GetTask() may be awaited by one coroutine.

#include <exception>
#include <memory>
#include <tuple>
#include <utility>

#include "Platform/Async/CompletionCore.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/TaskStatus.h"
#include "Platform/Async/ValueTask.h"
#include "Platform/Async/ValueTaskSource.h"

namespace Kelvane::Async {

template <typename T = void>
class CompletionSource {
public:
    explicit CompletionSource(Scheduler& scheduler = Scheduler::Main())
        : _state(std::make_shared<State>()), _scheduler(&scheduler) {}

    // A task that completes with this source; it keeps the shared state alive while it waits.
    Task<T> GetTask() const { return Await(_state); }

    TaskStatus Status() const noexcept { return _state->core.UnsafeGetStatus(); }
    bool IsCompleted() const noexcept { return Status() != TaskStatus::Pending; }

    // Main thread. The awaiting coroutine runs inline, before these return.
    template <typename... Args>
    bool TrySetResult(Args&&... value) const {
        return _state->core.TrySetResult(std::forward<Args>(value)...);
    }
    bool TrySetException(std::exception_ptr error) const { return _state->core.TrySetException(std::move(error)); }
    bool TrySetCanceled() const { return _state->core.TrySetCanceled(); }

    // Any thread: the completion happens on the main thread at the next RunUpdate.
    template <typename... Args>
    void PostResult(Args&&... value) const {
        _scheduler->Post([state = _state, args = std::make_tuple(std::forward<Args>(value)...)]() mutable {
            std::apply([&state](auto&&... result) { state->core.TrySetResult(std::move(result)...); }, args);
        });
    }
    void PostException(std::exception_ptr error) const {
        _scheduler->Post([state = _state, error = std::move(error)] { state->core.TrySetException(error); });
    }
    void PostCanceled() const {
        _scheduler->Post([state = _state] { state->core.TrySetCanceled(); });
    }

private:
    struct State final : IValueTaskSource<T> {
        T GetResult(std::uint16_t token) override { return core.GetResult(token); }
        TaskStatus GetStatus(std::uint16_t token) const override { return core.GetStatus(token); }
        void OnCompleted(std::coroutine_handle<> continuation, std::uint16_t token) override {
            core.OnCompleted(continuation, token);
        }
        void ForgetContinuation(std::coroutine_handle<> continuation, std::uint16_t token) noexcept override {
            core.ForgetContinuation(continuation, token);
        }

        CompletionCore<T> core;
    };

    static Task<T> Await(std::shared_ptr<State> state) {
        co_return co_await ValueTask<T>(*state, state->core.Version());
    }

    std::shared_ptr<State> _state;
    Scheduler* _scheduler;
};

}  // namespace Kelvane::Async
