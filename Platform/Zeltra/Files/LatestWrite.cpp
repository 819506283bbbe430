#include "Platform/Zeltra/Files/LatestWrite.h"

#include <utility>

#include "Platform/Async/Executor.h"

namespace Zeltra {

void LatestWrite::Submit(Write write, Done done) {
    std::unique_lock guard(_lock);
    _waiting = std::move(write);
    if (done) _waitingDone.push_back(std::move(done));
    if (std::exchange(_scheduled, true)) return;  // the job already submitted takes it
    guard.unlock();
    Kelvane::Async::Executor::Shared().Submit([this] {
        std::unique_lock jobGuard(_lock);
        RunWaiting(jobGuard);
        _scheduled = false;
    });
}

bool LatestWrite::Flush() {
    std::unique_lock guard(_lock);
    RunWaiting(guard);
    return _lastSucceeded;
}

void LatestWrite::RunWaiting(std::unique_lock<std::mutex>& guard) {
    for (;;) {
        _finished.wait(guard, [this] { return !_running; });
        if (!_waiting) return;
        bool succeeded = false;
        {
            const Write write = std::exchange(_waiting, nullptr);
            const auto done = std::exchange(_waitingDone, {});
            _running = true;
            guard.unlock();
            try {
                succeeded = write();
            } catch (...) {
                // a write reports its own errors; it failed
            }
            for (const auto& tell : done) tell(succeeded);
        }  // what the write holds is released before the lock is taken again
        guard.lock();
        _running = false;
        _lastSucceeded = succeeded;
        _finished.notify_all();
    }
}

}  // namespace Zeltra
