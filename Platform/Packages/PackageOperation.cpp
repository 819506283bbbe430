#include "Platform/Packages/PackageOperation.h"

#include <algorithm>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages {

class AsyncOperation::DoneAwaiter {
public:
    explicit DoneAwaiter(AsyncOperation& operation) : _operation(operation) {}
    DoneAwaiter(const DoneAwaiter&) = delete;
    DoneAwaiter& operator=(const DoneAwaiter&) = delete;
    ~DoneAwaiter() {
        if (!_suspended) return;
        auto& waiting = _operation._waiting;
        waiting.erase(std::remove(waiting.begin(), waiting.end(), _suspended), waiting.end());
    }

    bool await_ready() const noexcept { return _operation.IsDone(); }
    void await_suspend(std::coroutine_handle<> continuation) {
        _operation._waiting.push_back(continuation);
        _suspended = continuation;
    }
    void await_resume() noexcept { _suspended = nullptr; }

private:
    AsyncOperation& _operation;
    std::coroutine_handle<> _suspended;
};

AsyncOperation::~AsyncOperation() = default;

Async::Task<> AsyncOperation::WaitForCompletion() {
    // Keeps a shared operation alive while the coroutine waits.
    const auto keepAlive = weak_from_this().lock();
    co_await DoneAwaiter(*this);
}

void AsyncOperation::MarkProcessing() {
    if (_status == OperationStatus::None) _status = OperationStatus::Processing;
}

void AsyncOperation::SetProgress(float progress) noexcept { _progress = std::clamp(progress, 0.0F, 1.0F); }

void AsyncOperation::Succeed() { Finish(OperationStatus::Succeeded, nullptr); }

void AsyncOperation::Fail(std::string error) {
    if (IsDone()) return;
    Finish(OperationStatus::Failed, std::make_exception_ptr(Kelvane::Exception(std::move(error))));
}

void AsyncOperation::Fail(std::exception_ptr error) {
    if (!error) throw ArgumentNullException("The error of the operation is null.", "error");
    Finish(OperationStatus::Failed, std::move(error));
}

void AsyncOperation::Finish(OperationStatus status, std::exception_ptr error) {
    if (IsDone()) return;
    const auto keepAlive = weak_from_this().lock();
    _status = status;
    _error = error ? MessageOf(error) : std::string();
    _exception = std::move(error);
    if (status == OperationStatus::Succeeded) _progress = 1.0F;
    // One at a time from the front: a resumed coroutine may destroy another waiting one, which then withdraws.
    while (!_waiting.empty()) {
        const auto continuation = _waiting.front();
        _waiting.erase(_waiting.begin());
        continuation.resume();
    }
}

}  // namespace Kelvane::Packages
