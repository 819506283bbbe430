#pragma once
// ValueTask<T>: an awaitable value bound to a reusable source and one of its version tokens, so one source serves
// many awaits without allocating. The source must outlive every await of its values. FromResult and Completed
// make values that are complete already and need no source.

#include <coroutine>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/TaskStatus.h"
#include "Platform/Async/ValueTaskSource.h"

namespace Kelvane::Async {

template <typename T = void>
class ValueTask {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    class Awaiter {
    public:
        explicit Awaiter(const ValueTask& task) : _task(task) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            if (_registered) _task._source->ForgetContinuation(_registered, _task._token);
        }

        bool await_ready() const { return _task.IsCompleted(); }
        void await_suspend(std::coroutine_handle<> awaiting) {
            _registered = awaiting;
            try {
                _task._source->OnCompleted(awaiting, _task._token);
            } catch (...) {
                _registered = nullptr;
                throw;
            }
        }
        T await_resume() {
            _registered = nullptr;
            return _task.GetResult();
        }

    private:
        ValueTask _task;
        std::coroutine_handle<> _registered;
    };

    // A value without source and result; awaiting it throws InvalidOperationException.
    ValueTask() = default;
    ValueTask(IValueTaskSource<T>& source, std::uint16_t token) noexcept : _source(&source), _token(token) {}

    template <typename U = T>
    requires(!std::is_void_v<U>) static ValueTask FromResult(U value) {
        ValueTask task;
        task._value.emplace(std::move(value));
        return task;
    }

    template <typename U = T>
    requires std::is_void_v<U>
    static ValueTask Completed() {
        ValueTask task;
        task._value.emplace();
        return task;
    }

    bool IsCompleted() const { return Status() != TaskStatus::Pending; }
    TaskStatus Status() const {
        if (_source) return _source->GetStatus(_token);
        return _value ? TaskStatus::Succeeded : TaskStatus::Faulted;
    }

    Awaiter operator co_await() const { return Awaiter(*this); }

    // A Task that awaits this value (allocates its frame).
    Task<T> AsTask() const { return Await(*this); }
    operator Task<T>() const { return AsTask(); }

private:
    static Task<T> Await(ValueTask task) { co_return co_await task; }

    T GetResult() const {
        if (_source) return _source->GetResult(_token);
        if (!_value) throw InvalidOperationException("The value task is not bound to any operation.");
        if constexpr (!std::is_void_v<T>) return *_value;
    }

    IValueTaskSource<T>* _source = nullptr;
    std::uint16_t _token = 0;
    std::optional<Stored> _value;
};

}  // namespace Kelvane::Async
