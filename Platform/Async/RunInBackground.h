#pragma once
// RunInBackground(work): `work` runs on the shared executor; the task completes on the main thread, through
// Scheduler::Post, with its result or its exception. A task destroyed before then drops the result.

#include <exception>
#include <type_traits>
#include <utility>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Async/Executor.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Task.h"

namespace Kelvane::Async {

template <typename Work, typename Result = std::invoke_result_t<Work&>>
Task<Result> RunInBackground(Work work, Executor& executor = Executor::Shared()) {
    CompletionSource<Result> completion;
    // The posted work takes the item's share of the completion: the result and its error are let go of on the
    // main thread only.
    executor.Submit([completion, work = std::move(work)]() mutable {
        auto& main = Scheduler::Main();
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                main.Post([completion = std::move(completion)] { completion.TrySetResult(); });
            } else {
                auto result = work();
                main.Post([completion = std::move(completion), result = std::move(result)]() mutable {
                    completion.TrySetResult(std::move(result));
                });
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Posted once the handler has ended: this thread then holds no share of the exception object, and the
        // main thread lets go of it last.
        if (error)
            main.Post(
                [completion = std::move(completion), error = std::move(error)] { completion.TrySetException(error); });
    });
    auto completed = completion.GetTask();
    co_return co_await completed;
}

}  // namespace Kelvane::Async
