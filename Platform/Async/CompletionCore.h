#pragma once
// The reusable completion core behind every hand-written awaitable: one result (or error, or cancellation) per
// version, and at most one awaiting coroutine. Reset starts the next version; a token of an earlier version is
// rejected. Completion resumes the registered coroutine inline, before TrySetResult returns, on the completing
// thread — so complete on the main thread (workers hand results back through Scheduler::Post).
// Not thread-safe: one thread at a time.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/TaskStatus.h"

namespace Kelvane::Async {

template <typename T>
class CompletionCore {
public:
    std::uint16_t Version() const noexcept { return _version; }

    // Starts the next version: result, error and registered coroutine are dropped (the coroutine is not resumed).
    void Reset() noexcept {
        ++_version;
        _status = TaskStatus::Pending;
        _result.reset();
        _error = nullptr;
        _continuation = nullptr;
    }

    // TrySetResult(value), or TrySetResult() for a void core. True only for the first completion of the version.
    template <typename... Args>
    bool TrySetResult(Args&&... value) {
        static_assert(sizeof...(Args) == (std::is_void_v<T> ? 0 : 1), "TrySetResult takes exactly the result value");
        if (_status != TaskStatus::Pending) return false;
        _result.emplace(std::forward<Args>(value)...);
        return Complete(TaskStatus::Succeeded);
    }

    // An OperationCanceledException completes the version as canceled.
    bool TrySetException(std::exception_ptr error) {
        if (!error) throw ArgumentNullException("The error to complete the operation with is null.", "error");
        if (_status != TaskStatus::Pending) return false;
        _error = std::move(error);
        return Complete(IsCancellation(_error) ? TaskStatus::Canceled : TaskStatus::Faulted);
    }

    bool TrySetCanceled() {
        if (_status != TaskStatus::Pending) return false;
        _error = std::make_exception_ptr(OperationCanceledException());
        return Complete(TaskStatus::Canceled);
    }

    TaskStatus GetStatus(std::uint16_t token) const {
        ValidateToken(token);
        return _status;
    }

    TaskStatus UnsafeGetStatus() const noexcept { return _status; }

    // The result of the version; a fault rethrows its error, a cancellation throws OperationCanceledException.
    T GetResult(std::uint16_t token) {
        ValidateToken(token);
        switch (_status) {
            case TaskStatus::Pending:
                throw InvalidOperationException(
                    "The operation has not completed yet; await it before reading its result.");
            case TaskStatus::Faulted:
            case TaskStatus::Canceled: std::rethrow_exception(_error);
            case TaskStatus::Succeeded: break;
        }
        if constexpr (std::is_void_v<T>) {
            return;
        } else if constexpr (std::is_copy_constructible_v<T>) {
            return *_result;
        } else {
            return std::move(*_result);
        }
    }

    // Registers the coroutine to resume on completion; resumes it at once when the version has completed already.
    void OnCompleted(std::coroutine_handle<> continuation, std::uint16_t token) {
        ValidateToken(token);
        if (!continuation) throw ArgumentNullException("The continuation is null.", "continuation");
        if (_status != TaskStatus::Pending) {
            continuation.resume();
            return;
        }
        if (_continuation)
            throw InvalidOperationException("The operation is already awaited; it can be awaited only once.");
        _continuation = continuation;
    }

    // Withdraws the registration of a coroutine that is destroyed before it was resumed.
    void ForgetContinuation(std::coroutine_handle<> continuation, std::uint16_t token) noexcept {
        if (token == _version && _continuation == continuation) _continuation = nullptr;
    }

private:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static bool IsCancellation(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const OperationCanceledException&) {
            return true;
        } catch (...) {
            return false;
        }
    }

    void ValidateToken(std::uint16_t token) const {
        if (token != _version) {
            throw InvalidOperationException(
                "The token belongs to an earlier version of this completion source, which has been reset since; "
                "await the operation that was handed out after the reset.");
        }
    }

    bool Complete(TaskStatus status) {
        _status = status;
        if (std::coroutine_handle<> continuation = std::exchange(_continuation, nullptr)) continuation.resume();
        return true;
    }

    std::optional<Stored> _result;
    std::exception_ptr _error;
    std::coroutine_handle<> _continuation;
    TaskStatus _status = TaskStatus::Pending;
    std::uint16_t _version = 0;
};

}  // namespace Kelvane::Async
