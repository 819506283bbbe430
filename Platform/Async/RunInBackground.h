#pragma once
// RunInBackground(work): `work` runs on the shared executor; the task completes on the main thread, through
// Scheduler::Post, with its result or its exception. A task destroyed before then drops the result.

#include <exception>
#include <type_traits>
#include <utility>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Async/Executor.h"
#include "Platform/Async/Task.h"

namespace Kelvane::Async {

template <typename Work, typename Result = std::invoke_result_t<Work&>>
Task<Result> RunInBackground(Work work, Executor& executor = Executor::Shared()) {
    CompletionSource<Result> completion;
    executor.Submit([completion, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                completion.PostResult();
            } else {
                completion.PostResult(work());
            }
        } catch (...) {
            completion.PostException(std::current_exception());
        }
    });
    auto completed = completion.GetTask();
    co_return co_await completed;
}

}  // namespace Kelvane::Async
