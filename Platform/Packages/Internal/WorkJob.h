#pragma once
// The common job: work off the main thread (file work on the executor, a fetch from the server) as a task, then
// its result handed to `finish` on the main thread, which completes the operation. An error of either fails the
// operation with it, type and message kept. A job whose operation was ended early (cancelled, released) drops
// the result. A cancel also stops the work's remote fetches through `cancellation`.

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "Platform/Async/RunInBackground.h"
#include "Platform/Async/Task.h"
#include "Platform/Packages/PackageOperation.h"
#include "Platform/Packages/Internal/PackageJob.h"
#include "Platform/Packages/RemoteCancellation.h"

namespace Kelvane::Packages::Internal {

struct Nothing {};

template <class T>
class WorkJob final : public PackageJob {
public:
    WorkJob(std::shared_ptr<AsyncOperation> operation, Async::Task<T> work, std::function<void(T)> finish,
            std::shared_ptr<RemoteCancellation> cancellation)
        : _operation(std::move(operation)),
          _finish(std::move(finish)),
          _cancellation(std::move(cancellation)),
          _work(std::move(work)) {
        _operation->MarkProcessing();
    }

    bool Advance() override {
        if (!_work.IsCompleted()) return false;
        if (_operation->IsDone()) return true;
        try {
            _finish(_work.Result());
        } catch (...) {
            _operation->Fail(std::current_exception());
        }
        return true;
    }

    bool AwaitsWork() const override { return !_work.IsCompleted(); }

    void Cancel(const std::string& reason) override {
        _operation->Fail(reason);
        if (_cancellation) _cancellation->Cancel();
    }

private:
    std::shared_ptr<AsyncOperation> _operation;
    std::function<void(T)> _finish;
    std::shared_ptr<RemoteCancellation> _cancellation;
    Async::Task<T> _work;
};

template <class T>
std::shared_ptr<PackageJob> MakeWorkJob(std::shared_ptr<AsyncOperation> operation, Async::Task<T> work,
                                        std::function<void(T)> finish,
                                        std::shared_ptr<RemoteCancellation> cancellation = nullptr) {
    return std::make_shared<WorkJob<T>>(std::move(operation), std::move(work), std::move(finish),
                                        std::move(cancellation));
}

// File work on the executor.
template <class T>
std::shared_ptr<PackageJob> MakeWorkJob(std::shared_ptr<AsyncOperation> operation, std::function<T()> work,
                                        std::function<void(T)> finish) {
    return MakeWorkJob<T>(std::move(operation), Async::RunInBackground(std::move(work)), std::move(finish));
}

}  // namespace Kelvane::Packages::Internal
