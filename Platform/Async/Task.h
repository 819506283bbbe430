#pragma once
// Task<T>: the coroutine type of every asynchronous step. A task starts at once (eagerly), runs until its first
// real suspension, and resumes its awaiter when it ends, passing on its result or its exception. A task is
// awaited at most once. The Task object owns the coroutine frame: destroying an unfinished task destroys the
// frame (and every task it is awaiting), and the awaitables of this library withdraw their registrations then.

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/TaskStatus.h"

namespace Kelvane::Async {

template <typename T = void>
class Task;

namespace Detail {

class TaskPromiseBase;

// Who frees a suspended coroutine: a task's frame belongs to whoever holds the Task, a self-owned coroutine
// (FireAndForget) frees itself only by ending. A link names the coroutine that awaits another one.
struct AwaiterLink {
    TaskPromiseBase* task = nullptr;    // an awaiting task: follow its own awaiter
    std::coroutine_handle<> selfOwned;  // an awaiting self-owned coroutine
};

template <typename Promise>
AwaiterLink LinkOf(std::coroutine_handle<Promise> coroutine) noexcept;

// The self-owned coroutine at the end of the chain of awaiting tasks that starts at link; null when the chain
// ends at a task somebody holds or at a coroutine of another kind.
inline std::coroutine_handle<> SelfOwnedRoot(AwaiterLink link) noexcept;

class TaskPromiseBase {
public:
    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> finished) const noexcept {
            // Symmetric transfer: the awaiter resumes without growing the stack.
            std::coroutine_handle<> continuation = finished.promise()._continuation;
            return continuation ? continuation : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_never initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }

    void unhandled_exception() noexcept {
        _error = std::current_exception();
        try {
            throw;
        } catch (const OperationCanceledException&) {
            _canceled = true;
        } catch (...) {
        }
    }

    std::coroutine_handle<> _continuation;
    AwaiterLink _awaiter;
    std::exception_ptr _error;
    bool _canceled = false;
    bool _awaited = false;
};

template <typename T>
class TaskPromise : public TaskPromiseBase {
public:
    Task<T> get_return_object() noexcept;

    template <typename U>
    void return_value(U&& value) {
        _value.emplace(std::forward<U>(value));
    }

    // The result for the one awaiter: moved out.
    T Take() {
        if (_error) std::rethrow_exception(_error);
        return std::move(*_value);
    }

    // The result for inspection: copied when it can be, so it can be read again.
    T Peek() {
        if (_error) std::rethrow_exception(_error);
        if constexpr (std::is_copy_constructible_v<T>) {
            return *_value;
        } else {
            return std::move(*_value);
        }
    }

private:
    std::optional<T> _value;
};

template <>
class TaskPromise<void> : public TaskPromiseBase {
public:
    Task<void> get_return_object() noexcept;

    void return_void() const noexcept {}

    void Take() const {
        if (_error) std::rethrow_exception(_error);
    }
    void Peek() const { Take(); }
};

}  // namespace Detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = Detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    class Awaiter {
    public:
        explicit Awaiter(Handle handle) noexcept : _handle(handle) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            // The awaiting coroutine is destroyed while the task still runs: it must not be resumed.
            if (_suspended && !_handle.done()) {
                _handle.promise()._continuation = nullptr;
                _handle.promise()._awaiter = {};
            }
        }

        bool await_ready() const {
            if (!_handle) throw InvalidOperationException("The task is empty (moved from or default constructed).");
            if (_handle.promise()._awaited) throw InvalidOperationException("A task can be awaited only once.");
            _handle.promise()._awaited = true;
            return _handle.done();
        }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> awaiting) noexcept {
            _handle.promise()._continuation = awaiting;
            _handle.promise()._awaiter = Detail::LinkOf(awaiting);
            _suspended = true;
        }
        T await_resume() {
            _suspended = false;
            return _handle.promise().Take();
        }

    private:
        Handle _handle;
        bool _suspended = false;
    };

    Task() noexcept = default;
    explicit Task(Handle handle) noexcept : _handle(handle) {}
    Task(Task&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Destroy();
            _handle = std::exchange(other._handle, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Destroy(); }

    Awaiter operator co_await() const noexcept { return Awaiter(_handle); }

    bool IsCompleted() const noexcept { return _handle && _handle.done(); }
    bool IsFaulted() const noexcept { return IsCompleted() && _handle.promise()._error != nullptr; }
    bool IsCanceled() const noexcept { return IsCompleted() && _handle.promise()._canceled; }
    TaskStatus Status() const noexcept {
        if (!IsCompleted()) return TaskStatus::Pending;
        if (IsCanceled()) return TaskStatus::Canceled;
        return IsFaulted() ? TaskStatus::Faulted : TaskStatus::Succeeded;
    }

    // The result of a completed task; rethrows its exception. Throws InvalidOperationException while pending.
    T Result() const {
        if (!IsCompleted()) throw InvalidOperationException("The task has not completed yet.");
        return _handle.promise().Peek();
    }

    template <typename U = T>
    requires(!std::is_void_v<U>) static Task FromResult(U value) { co_return std::move(value); }

    template <typename U = T>
    requires std::is_void_v<U>
    static Task CompletedTask() { co_return; }

    static Task FromException(std::exception_ptr error) {
        if (!error) throw ArgumentNullException("The error of the task is null.", "error");
        co_await std::suspend_never{};
        std::rethrow_exception(std::move(error));
    }

private:
    void Destroy() noexcept {
        if (_handle) std::exchange(_handle, nullptr).destroy();
    }

    Handle _handle;
};

namespace Detail {

template <typename Promise>
AwaiterLink LinkOf(std::coroutine_handle<Promise> coroutine) noexcept {
    if constexpr (std::is_base_of_v<TaskPromiseBase, Promise>) {
        return {&coroutine.promise(), {}};
    } else if constexpr (requires { Promise::SelfOwned; }) {
        return {nullptr, Promise::SelfOwned ? std::coroutine_handle<>(coroutine) : std::coroutine_handle<>()};
    } else {
        return {};
    }
}

inline std::coroutine_handle<> SelfOwnedRoot(AwaiterLink link) noexcept {
    while (link.task) link = link.task->_awaiter;
    return link.selfOwned;
}

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

}  // namespace Detail

}  // namespace Kelvane::Async
