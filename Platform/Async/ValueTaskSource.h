#pragma once

#include <coroutine>
#include <cstdint>

#include "Platform/Async/TaskStatus.h"

namespace Kelvane::Async {

// A reusable source of results, handed out as ValueTask values bound to one version token each.
// T may be void.
template <typename T>
class IValueTaskSource {
public:
    virtual ~IValueTaskSource() = default;

    virtual T GetResult(std::uint16_t token) = 0;
    virtual TaskStatus GetStatus(std::uint16_t token) const = 0;
    // Registers the coroutine to resume when the operation of this token completes.
    virtual void OnCompleted(std::coroutine_handle<> continuation, std::uint16_t token) = 0;
    // Withdraws a registration made by OnCompleted: the coroutine is being destroyed before it was resumed.
    // Sources built on CompletionCore forward this to CompletionCore::ForgetContinuation.
    virtual void ForgetContinuation(std::coroutine_handle<> /*continuation*/, std::uint16_t /*token*/) noexcept {}
};

}  // namespace Kelvane::Async
