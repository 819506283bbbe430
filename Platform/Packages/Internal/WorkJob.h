#pragma once
// The common job: file work on a worker thread, then its result handed to `finish` on the main thread, which
// completes the operation. An error of either fails the operation with its message. A job whose operation was
// ended early (cancelled, released) drops the result; it stays until its work has returned, so nothing waits
// for a worker on the main thread. A cancel also stops the work's remote fetches through `cancellation`.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/AsyncOperation.h"
#include "Platform/Packages/Internal/BackgroundWork.h"
#include "Platform/Packages/Internal/PackageJob.h"
#include "Platform/Packages/RemoteCancellation.h"

namespace Kelvane::Packages::Internal {

struct Nothing {};

template <class T>
class WorkJob final : public PackageJob {
public:
    WorkJob(std::shared_ptr<AsyncOperation> operation, std::function<T()> work, std::function<void(T)> finish,
            WorkLength length, std::shared_ptr<RemoteCancellation> cancellation)
        : _operation(std::move(operation)),
          _finish(std::move(finish)),
          _cancellation(std::move(cancellation)),
          _work(std::move(work), length) {
        _operation->MarkProcessing();
    }

    bool Advance() override {
        if (!_work.IsReady()) return false;
        if (_operation->IsDone()) return true;
        try {
            _finish(_work.Take());
        } catch (const std::exception& error) {
            _operation->Fail(MessageOf(error));
        }
        return true;
    }

    void WaitForWork(std::chrono::steady_clock::time_point until) override {
        if (std::exchange(_waited, true)) return;
        _work.WaitUntil(until);
    }

    void Cancel(const std::string& reason) override {
        _operation->Fail(reason);
        if (_cancellation) _cancellation->Cancel();
    }

private:
    std::shared_ptr<AsyncOperation> _operation;
    std::function<void(T)> _finish;
    std::shared_ptr<RemoteCancellation> _cancellation;
    BackgroundWork<T> _work;
    bool _waited = false;
};

template <class T>
std::shared_ptr<PackageJob> MakeWorkJob(std::shared_ptr<AsyncOperation> operation, std::function<T()> work,
                                        std::function<void(T)> finish, WorkLength length = WorkLength::Short,
                                        std::shared_ptr<RemoteCancellation> cancellation = nullptr) {
    return std::make_shared<WorkJob<T>>(std::move(operation), std::move(work), std::move(finish), length,
                                        std::move(cancellation));
}

}  // namespace Kelvane::Packages::Internal
