#pragma once
// The main-thread frame scheduler. Work finished off the main thread comes back to it one way only: Post, the only
// thread-safe member. Posted work never runs inside Post; it runs on the main thread, in the order posted:
// - in a frame: RunUpdate, once per frame at the update stage, runs the work posted so far, then resumes the due
//   Yield and Delay awaiters. A stage that wants its work's results within its slice waits for them with
//   WaitForPosted and runs them with RunPosted.
// - between frames: while the frame loop waits for the next frame's time, RunPostedBetweenFrames runs work as it
//   arrives (work it posts too) until a deadline the loop sets, so a chain of steps runs without a frame between
//   them. An item is never cut short: the deadline is passed by at most the item running when it came.
// A one-frame wait always spans a rendered frame: awaiters registered once a frame has begun (BeginFrame, or work
// run between frames) resume in the update stage of the frame after it.

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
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
    // Work run between frames begins the coming frame early in this sense; a second call before RunUpdate keeps
    // the first one's mark.
    void BeginFrame() noexcept {
        if (!_frameStartWaiterId) _frameStartWaiterId = _nextWaiterId - 1;
    }

    // One frame: records gameTime (scaled game time of this frame), then runs the work posted before the call,
    // then resumes, in the order they were registered, the awaiters registered before the call (before BeginFrame,
    // when the frame loop called it) that are due (Yield: always; Delay: its due game time reached). Whatever
    // these schedule runs in a later frame.
    void RunUpdate(double gameTime);

    // Main thread, inside a frame's update stage: runs the work posted so far, as RunUpdate does.
    void RunPosted();
    // Main thread, between frames (outside RunUpdate: InvalidOperationException): runs posted work one item at a
    // time, work posted meanwhile included, until none waits or `until` has passed; what is left waits, in order,
    // for the next call or RunUpdate. Begins the coming frame (BeginFrame) before the first item. Returns how many
    // items ran.
    std::size_t RunPostedBetweenFrames(std::chrono::steady_clock::time_point until);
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
    std::optional<std::function<void()>> TakeFirstPosted();
    static void RunReporting(std::function<void()>& work);
    void ResumeDueWaiters(std::uint64_t lastId);

    mutable std::mutex _postedLock;
    std::condition_variable _postedSignal;
    std::deque<std::function<void()>> _posted;

    std::map<std::uint64_t, Waiter> _waiters;
    std::uint64_t _nextWaiterId = 1;
    std::optional<std::uint64_t> _frameStartWaiterId;
    double _gameTime = 0;
    std::uint64_t _frameCount = 0;
    bool _inUpdate = false;
    std::optional<std::thread::id> _mainThread;
};

}  // namespace Kelvane::Async
