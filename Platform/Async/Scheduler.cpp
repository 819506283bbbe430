#include "Platform/Async/Scheduler.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/UnhandledExceptions.h"

namespace Kelvane::Async {

Scheduler& Scheduler::Main() {
    // Never destroyed: workers may still post while the process exits, and waiting frames stay reachable.
    static Scheduler* const main = new Scheduler();
    return *main;
}

void Scheduler::Post(std::function<void()> work) {
    if (!work) throw ArgumentNullException("The work to post is empty.", "work");
    {
        std::lock_guard guard(_postedLock);
        _posted.push_back(std::move(work));
    }
    _postedSignal.notify_all();
}

bool Scheduler::WaitForPosted(std::chrono::steady_clock::time_point until) {
    CheckMainThread("WaitForPosted");
    std::unique_lock guard(_postedLock);
    return _postedSignal.wait_until(guard, until, [this] { return !_posted.empty(); });
}

void Scheduler::RunUpdate(double gameTime) {
    if (_inUpdate)
        throw InvalidOperationException("RunUpdate was called from inside RunUpdate; call it once per frame.");
    // The thread that runs the frames is the main thread.
    _mainThread = std::this_thread::get_id();

    struct UpdateScope {
        bool& inUpdate;
        explicit UpdateScope(bool& flag) : inUpdate(flag) { inUpdate = true; }
        ~UpdateScope() { inUpdate = false; }
    } scope(_inUpdate);
    _gameTime = gameTime;
    ++_frameCount;
    const std::uint64_t lastWaiterId = std::exchange(_frameStartWaiterId, std::nullopt).value_or(_nextWaiterId - 1);
    RunPosted();
    ResumeDueWaiters(lastWaiterId);
}

std::size_t Scheduler::PendingCount() const {
    std::lock_guard guard(_postedLock);
    return _posted.size() + _waiters.size();
}

void Scheduler::Clear() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(_postedLock);
        dropped.swap(_posted);
    }
    std::map<std::uint64_t, Waiter> waiters;
    waiters.swap(_waiters);
    std::vector<std::coroutine_handle<>> selfOwned;
    for (const auto& [id, waiter] : waiters) {
        const std::coroutine_handle<> root = Detail::SelfOwnedRoot(waiter.owner);
        if (root && std::find(selfOwned.begin(), selfOwned.end(), root) == selfOwned.end()) selfOwned.push_back(root);
    }
    _gameTime = 0;
    _frameCount = 0;
    _frameStartWaiterId.reset();
    // Destroying a root destroys the tasks it awaits, whose awaiters withdraw from the (already emptied) list.
    for (const std::coroutine_handle<> root : selfOwned) root.destroy();
}

std::uint64_t Scheduler::AddWaiter(std::coroutine_handle<> continuation, std::optional<double> dueGameTime,
                                   Detail::AwaiterLink owner) {
    CheckMainThread("Yield and Delay");
    const std::uint64_t id = _nextWaiterId++;
    _waiters.emplace(id, Waiter{continuation, dueGameTime, owner});
    return id;
}

void Scheduler::CancelWaiter(std::uint64_t id) noexcept { _waiters.erase(id); }

void Scheduler::CheckMainThread(const char* operation) const {
    // Until the first RunUpdate no main thread is known, and the check passes.
    if (_mainThread && *_mainThread != std::this_thread::get_id()) {
        throw InvalidOperationException(std::string(operation) +
                                        " may only be used on the main thread; hand results back with Post.");
    }
}

void Scheduler::RunPosted() {
    CheckMainThread("RunPosted");
    std::deque<std::function<void()>> work;
    {
        std::lock_guard guard(_postedLock);
        work.swap(_posted);
    }
    for (auto& item : work) RunReporting(item);
}

std::size_t Scheduler::RunPostedBetweenFrames(std::chrono::steady_clock::time_point until) {
    CheckMainThread("RunPostedBetweenFrames");
    if (_inUpdate)
        throw InvalidOperationException("RunPostedBetweenFrames was called inside RunUpdate; it runs "
                                        "posted work between frames only.");
    std::size_t ran = 0;
    while (std::chrono::steady_clock::now() < until) {
        auto work = TakeFirstPosted();
        if (!work) break;
        if (ran++ == 0) BeginFrame();
        RunReporting(*work);
    }
    return ran;
}

std::optional<std::function<void()>> Scheduler::TakeFirstPosted() {
    std::lock_guard guard(_postedLock);
    if (_posted.empty()) return std::nullopt;
    auto work = std::move(_posted.front());
    _posted.pop_front();
    return work;
}

void Scheduler::RunReporting(std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        UnhandledExceptions::Report(std::current_exception());
    }
}

void Scheduler::ResumeDueWaiters(std::uint64_t lastId) {
    // Collect first: resuming may add waiters (they wait for a later frame) or withdraw others of this frame.
    std::vector<std::uint64_t> due;
    // The map iterates by id, which is registration order, so the loop can stop at the cutoff.
    for (const auto& [id, waiter] : _waiters) {
        if (id > lastId) break;
        if (!waiter.dueGameTime || *waiter.dueGameTime <= _gameTime) due.push_back(id);
    }
    for (const std::uint64_t id : due) {
        const auto found = _waiters.find(id);
        if (found == _waiters.end()) continue;
        const std::coroutine_handle<> continuation = found->second.continuation;
        // Erased before resuming, because the coroutine may register again or end and free its
        // frame.
        _waiters.erase(found);
        continuation.resume();
    }
}

}  // namespace Kelvane::Async
