#pragma once
// The main-thread frame scheduler. The engine's frame loop calls RunUpdate once per frame at the update stage,
// on the main thread; that is where posted work runs and where Yield and Delay awaiters resume. Work finished off
// the main thread comes back to it one way only: Post, the only thread-safe member. A stage of the frame that
// wants the results of its work within its time slice waits for posts with WaitForPosted and runs them with
// RunPosted.

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Async/Task.h"

namespace Kelvane::Async {

class Scheduler {
public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The scheduler of the engine's frame loop; lives for the whole process.
    static Scheduler& Main();

    // Thread-safe. Runs work on the main thread during the next RunUpdate, never inline. An exception escaping
    // work goes to UnhandledExceptions.
    void Post(std::function<void()> work);

    // Called by the frame loop as a frame begins, before its input stage: awaiters registered from then on (by
    // the input stage's handlers) resume in the next frame, so a one-frame wait always spans a rendered frame.
    void BeginFrame() noexcept { _frameStartWaiterId = _nextWaiterId - 1; }

    // One frame: records gameTime (scaled game time of this frame), then runs the work posted before the call,
    // then resumes, in the order they were registered, the awaiters registered before the call (before BeginFrame,
    // when the frame loop called it) that are due (Yield: always; Delay: its due game time reached). Whatever
    // these schedule runs in a later frame.
    void RunUpdate(double gameTime);

    // Main thread, inside a frame's update stage: runs the work posted so far, as RunUpdate does.
    void RunPosted();
    // Main thread: blocks until work is posted or `until` has passed; true when posted work waits. Posted work
    // is not run here.
    bool WaitForPosted(std::chrono::steady_clock::time_point until);

    // The game time of the latest RunUpdate (0 before the first).
    double GameTime() const noexcept { return _gameTime; }
    std::uint64_t FrameCount() const noexcept { return _frameCount; }
    // Work posted and not yet run, plus awaiters waiting.
    std::size_t PendingCount() const;

    // Drops all posted work and all waiting awaiters without running or resuming them, frees the fire-and-forget
    // coroutines among them (directly or through the tasks they await; nobody else would), and sets the game
    // clock back to 0 (game time and frame count). For tests and shutdown.
    void Clear();

    // Registers a coroutine to resume at the first RunUpdate after this one whose game time reaches dueGameTime
    // (no due time: the next RunUpdate). Main thread only (the thread of the latest RunUpdate): any other thread
    // gets InvalidOperationException. Returns the id that CancelWaiter takes. `owner` tells Clear who frees the
    // waiting coroutine.
    std::uint64_t AddWaiter(std::coroutine_handle<> continuation, std::optional<double> dueGameTime,
                            Detail::AwaiterLink owner = {});
    // Withdraws a waiter that has not been resumed yet; unknown ids are ignored.
    void CancelWaiter(std::uint64_t id) noexcept;

private:
    struct Waiter {
        std::coroutine_handle<> continuation;
        std::optional<double> dueGameTime;
        Detail::AwaiterLink owner;
    };

    void CheckMainThread(const char* operation) const;
    void ResumeDueWaiters(std::uint64_t lastId);

    mutable std::mutex _postedLock;
    std::condition_variable _postedSignal;
    std::vector<std::function<void()>> _posted;

    std::map<std::uint64_t, Waiter> _waiters;
    std::uint64_t _nextWaiterId = 1;
    std::optional<std::uint64_t> _frameStartWaiterId;
    double _gameTime = 0;
    std::uint64_t _frameCount = 0;
    bool _inUpdate = false;
    std::optional<std::thread::id> _mainThread;
};

}  // namespace Kelvane::Async
