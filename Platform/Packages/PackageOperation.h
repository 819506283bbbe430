#pragma once
// An asynchronous operation of the package manager. The manager advances it in its per-frame update, within the
// operation time slice, and completes it there, on the main thread; awaiting code resumes there as well.

#include <coroutine>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/Task.h"
#include "Platform/Packages/OperationStatus.h"

namespace Kelvane::Packages {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    AsyncOperation() = default;
    virtual ~AsyncOperation();
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    OperationStatus Status() const noexcept { return _status; }
    // Empty unless failed: English, naming the package, the location or file, and the cause.
    const std::string& Error() const noexcept { return _error; }
    // Null unless failed: what failed, with its own type; its message is Error(). An operation failed with a
    // text alone holds an Exception of that text.
    const std::exception_ptr& Exception() const noexcept { return _exception; }
    // 0 to 1.
    float Progress() const noexcept { return _progress; }
    bool IsDone() const noexcept { return _status == OperationStatus::Succeeded || _status == OperationStatus::Failed; }

    // Completes (on the main thread) once the operation is done, successfully or not; never raises. Any number
    // of coroutines may wait; a waiting coroutine that is destroyed withdraws.
    Async::Task<> WaitForCompletion();

    // Called by whoever runs the operation (the manager, or a test double), on the main thread.
    void MarkProcessing();
    void SetProgress(float progress) noexcept;
    // These finish the operation and resume the waiting coroutines before they return; finishing twice does
    // nothing the second time.
    void Succeed();
    void Fail(std::string error);
    void Fail(std::exception_ptr error);

private:
    class DoneAwaiter;

    void Finish(OperationStatus status, std::exception_ptr error);

    OperationStatus _status = OperationStatus::None;
    std::string _error;
    std::exception_ptr _exception;
    float _progress = 0.0F;
    std::vector<std::coroutine_handle<>> _waiting;
};

}  // namespace Kelvane::Packages
