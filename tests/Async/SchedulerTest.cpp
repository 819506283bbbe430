#include "Platform/Async/Scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Async/Delay.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/UnhandledExceptions.h"
#include "Platform/Async/Yield.h"
#include "tests/Async/FrameDriver.h"

namespace Kelvane::Async {
namespace {

using Tests::FrameDriver;

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnhandledExceptions::SetHandler([this](std::exception_ptr error) { reported.push_back(MessageOf(error)); });
    }
    // The handler refers to this fixture and must not outlive it.
    void TearDown() override { UnhandledExceptions::SetHandler(nullptr); }

    Scheduler scheduler;
    std::vector<std::string> reported;
};

// Records the frame number at each resume. Scheduler and list are held by reference, so both must
// outlive the task.
Task<> YieldTimes(Scheduler& scheduler, int count, std::vector<std::uint64_t>& frames) {
    for (int i = 0; i < count; ++i) {
        co_await Yield(scheduler);
        frames.push_back(scheduler.FrameCount());
    }
}

// The task starts after frame 1, so its three yields end in frames 2, 3 and 4, one for each step.
TEST_F(SchedulerTest, YieldResumesAtTheNextFrameOnly) {
    FrameDriver driver{scheduler};
    driver.Step(0.1);  // frame 1
    std::vector<std::uint64_t> frames;
    auto task = YieldTimes(scheduler, 3, frames);
    EXPECT_TRUE(frames.empty());

    // Each yield is registered during a RunUpdate, so it resumes in the following one, never the same.
    for (int i = 0; i < 3; ++i) driver.Step(0.1);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_TRUE(task.IsCompleted());
}

// Step advances realTime before it calls RunUpdate, so the value stored is the time of the frame
// that resumed the delay.
Task<> DelayThenRecord(Scheduler& scheduler, double seconds, FrameDriver& driver, double& resumedAtReal) {
    co_await Delay(seconds, scheduler);
    resumedAtReal = driver.realTime;
}

// A negative expectedFrames marks a delay that must still be waiting when the test stops driving.
struct DelayCase {
    double seconds;
    double timeScale;
    double realDelta;
    int expectedFrames;  // frames after the awaiting one until the delay resumes
};

// In the first row each frame adds 0.0625 * 2 = 0.125 s of game time, so 0.5 s takes 4 frames. In
// the fourth, one frame gives 0.3 s, which is too little, and the second gives 0.6 s, which is
// enough.
TEST_F(SchedulerTest, DelayCountsScaledGameTime) {
    const std::vector<DelayCase> cases = {
        {0.5, 2.0, 0.0625, 4},   // 0.25 s of real frames
        {0.5, 1.0, 0.0625, 8},   // 0.5 s
        {0.5, 0.5, 0.125, 8},    // 1 s
        {0.5, 1.0, 0.3, 2},      // first frame at or past the due time
        {0.0, 1.0, 0.0625, 1},   // zero: next frame, not this one
        {-1.0, 1.0, 0.0625, 1},  // negative counts as zero
        {1.0, 0.0, 0.25, -1},    // paused game time: never within the frames driven
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.seconds << " s at scale " << entry.timeScale);
        Scheduler local;
        FrameDriver driver{local, entry.timeScale};
        // The delay starts after one frame, not at time zero: in the first row it begins at 0.125
        // and is due at 0.625, the game time of the fifth step.
        driver.Step(entry.realDelta);
        const double start = driver.realTime;
        double resumedAt = -1;
        auto task = DelayThenRecord(local, entry.seconds, driver, resumedAt);
        int frames = 0;
        // resumedAt stays at -1 until the coroutine writes a real time, which is never negative
        // here. The limit of 40 frames ends the loop for the paused row.
        while (resumedAt < 0 && frames < 40) {
            driver.Step(entry.realDelta);
            ++frames;
        }
        if (entry.expectedFrames < 0) {
            EXPECT_FALSE(task.IsCompleted());
        } else {
            EXPECT_EQ(frames, entry.expectedFrames);
            // Steps such as 0.3 have no exact binary form, so the difference of the sums may be
            // off in its last bits.
            EXPECT_DOUBLE_EQ(resumedAt - start, entry.expectedFrames * entry.realDelta);
        }
    }
}

// Delay itself throws, before anything is awaited.
TEST_F(SchedulerTest, DelayOfNotANumberIsRejected) {
    EXPECT_THROW((void)Delay(std::nan(""), scheduler), ArgumentOutOfRangeException);
}

TEST_F(SchedulerTest, WorkPostedFromAWorkerRunsOnTheMainThreadAtTheNextUpdate) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    scheduler.RunUpdate(0.0);

    std::thread worker([&] { scheduler.Post([&] { ranOn.push_back(std::this_thread::get_id()); }); });
    // Joining first makes sure the work has been posted, so the empty list shows that it waits for
    // an update.
    worker.join();
    EXPECT_TRUE(ranOn.empty());

    scheduler.RunUpdate(0.1);
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn[0], mainThread);
}

// Work posted by running work goes to the next frame, so a callback that posts itself again cannot
// keep one update from ending.
TEST_F(SchedulerTest, WorkPostedDuringAnUpdateRunsInTheNextOne) {
    std::vector<std::uint64_t> frames;
    scheduler.Post([&] {
        frames.push_back(scheduler.FrameCount());
        scheduler.Post([&] { frames.push_back(scheduler.FrameCount()); });
    });
    EXPECT_TRUE(frames.empty());
    scheduler.RunUpdate(0.0);
    EXPECT_EQ(frames, std::vector<std::uint64_t>{1});
    scheduler.RunUpdate(0.1);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(SchedulerTest, FailingWorkIsReportedAndTheRestStillRuns) {
    int ran = 0;
    // Posted first, so the counter below can rise only if the update goes on after the failure.
    scheduler.Post([] { throw InvalidOperationException("posted work failed"); });
    scheduler.Post([&] { ++ran; });
    scheduler.RunUpdate(0.0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(reported, std::vector<std::string>{"posted work failed"});
}

TEST_F(SchedulerTest, RunUpdateInsideRunUpdateIsRejected) {
    std::exception_ptr error;
    // The error is caught inside the callback because one that escaped would go to the
    // unhandled-exception handler and not to the test.
    scheduler.Post([&] {
        try {
            scheduler.RunUpdate(1.0);
        } catch (...) {
            error = std::current_exception();
        }
    });
    scheduler.RunUpdate(0.0);
    EXPECT_THROW(std::rethrow_exception(error), InvalidOperationException);
    // The refused inner call has not counted as a frame.
    EXPECT_EQ(scheduler.FrameCount(), 1u);
}

TEST_F(SchedulerTest, ClearDropsWorkAndWaiters) {
    int ran = 0;
    std::vector<std::uint64_t> frames;
    scheduler.Post([&] { ++ran; });
    auto task = YieldTimes(scheduler, 1, frames);
    // The count covers both kinds of entry: one piece of posted work and one waiting coroutine.
    EXPECT_EQ(scheduler.PendingCount(), 2u);

    scheduler.Clear();
    scheduler.RunUpdate(0.0);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(scheduler.PendingCount(), 0u);
}

// The coroutine starts on the worker and fails at its yield, so the error is stored in its task
// and nothing stays registered with the scheduler.
TEST_F(SchedulerTest, YieldOnAWorkerThreadIsRejected) {
    scheduler.RunUpdate(0.0);
    std::vector<std::uint64_t> frames;
    std::exception_ptr error;
    std::thread worker([&] {
        auto task = YieldTimes(scheduler, 1, frames);
        // Caught on the worker, since an exception leaving a thread's function would end the
        // process.
        try {
            task.Result();
        } catch (...) {
            error = std::current_exception();
        }
    });
    worker.join();
    EXPECT_THROW(std::rethrow_exception(error), InvalidOperationException);
    EXPECT_EQ(scheduler.PendingCount(), 0u);
}

// Notes the thread right after the await, which is the one that resumed the coroutine.
Task<int> AwaitWorkerResult(CompletionSource<int> source, std::thread::id& resumedOn) {
    const int value = co_await source.GetTask();
    resumedOn = std::this_thread::get_id();
    co_return value;
}

TEST_F(SchedulerTest, ResultPostedFromAWorkerResumesTheAwaiterOnTheMainThread) {
    CompletionSource<int> source(scheduler);
    std::thread::id resumedOn;
    auto task = AwaitWorkerResult(source, resumedOn);

    // The worker gets its own copy of the source; both copies share one completion, so the post
    // reaches the waiting task.
    std::thread worker([source] { source.PostResult(21); });
    worker.join();
    // The result has been posted by now, but the task completes only in the update.
    EXPECT_FALSE(task.IsCompleted());

    scheduler.RunUpdate(0.0);
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), 21);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

// The posted error takes the same way as a result: the update throws it at the co_await, so the
// line that stores the thread never runs and the task faults.
TEST_F(SchedulerTest, ErrorPostedFromAWorkerFaultsTheAwaiter) {
    CompletionSource<int> source(scheduler);
    std::thread::id resumedOn;
    auto task = AwaitWorkerResult(source, resumedOn);
    std::thread worker([source] { source.PostException(std::make_exception_ptr(IOException("disk gone"))); });
    worker.join();
    scheduler.RunUpdate(0.0);
    ASSERT_TRUE(task.IsFaulted());
    EXPECT_THROW((void)task.Result(), IOException);
}

// Between frames: work run as it arrives, before the next frame, within a deadline.

constexpr auto FarAhead = std::chrono::hours(1);

TEST_F(SchedulerTest, WorkPostedBetweenFramesRunsOnTheMainThreadBeforeTheNextUpdate) {
    const std::thread::id mainThread = std::this_thread::get_id();
    scheduler.RunUpdate(0.0);
    std::vector<std::pair<std::uint64_t, std::thread::id>> ran;
    std::thread worker(
        [&] { scheduler.Post([&] { ran.emplace_back(scheduler.FrameCount(), std::this_thread::get_id()); }); });
    worker.join();
    EXPECT_TRUE(ran.empty());

    EXPECT_EQ(scheduler.RunPostedBetweenFrames(std::chrono::steady_clock::now() + FarAhead), 1U);
    ASSERT_EQ(ran.size(), 1U);
    EXPECT_EQ(ran[0].first, 1U) << "it ran before the second frame";
    EXPECT_EQ(ran[0].second, mainThread);
    scheduler.RunUpdate(0.1);
    EXPECT_EQ(ran.size(), 1U) << "it ran once";
}

TEST_F(SchedulerTest, AChainOfPostsRunsBetweenFramesButNeverInsidePost) {
    scheduler.RunUpdate(0.0);
    std::vector<std::string> order;
    bool ranInsidePost = false;
    scheduler.Post([&] {
        order.push_back("first");
        scheduler.Post([&] {
            order.push_back("second");
            scheduler.Post([&] { order.push_back("third"); });
            ranInsidePost = ranInsidePost || order.back() != "second";
        });
        ranInsidePost = ranInsidePost || order.back() != "first";
    });
    EXPECT_EQ(scheduler.RunPostedBetweenFrames(std::chrono::steady_clock::now() + FarAhead), 3U);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(ranInsidePost);
    EXPECT_EQ(scheduler.FrameCount(), 1U);
    EXPECT_EQ(scheduler.PendingCount(), 0U);
}

TEST_F(SchedulerTest, TheDeadlineBoundsWorkBetweenFramesAndTheRestWaitsInOrder) {
    scheduler.RunUpdate(0.0);
    std::vector<int> order;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    // The first item runs past the deadline: it is not cut short, and nothing starts after it.
    scheduler.Post([&] {
        order.push_back(1);
        while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
        scheduler.Post([&] { order.push_back(3); });
    });
    scheduler.Post([&] { order.push_back(2); });
    EXPECT_EQ(scheduler.RunPostedBetweenFrames(until), 1U);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(scheduler.RunPostedBetweenFrames(until), 0U) << "a deadline passed runs nothing";

    scheduler.RunUpdate(0.1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(SchedulerTest, WorkPostingItselfBetweenFramesStopsAtTheDeadline) {
    scheduler.RunUpdate(0.0);
    std::size_t runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        scheduler.Post(again);
    };
    scheduler.Post(again);
    const std::size_t ran =
        scheduler.RunPostedBetweenFrames(std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
    EXPECT_EQ(ran, runs);
    EXPECT_GE(ran, 1U);
    EXPECT_EQ(scheduler.PendingCount(), 1U) << "the last one posted waits";
    scheduler.Clear();
}

Task<> AwaitOnce(Scheduler& scheduler, bool delay, std::vector<std::uint64_t>& frames) {
    if (delay) {
        co_await Delay(0.0, scheduler);
    } else {
        co_await Yield(scheduler);
    }
    frames.push_back(scheduler.FrameCount());
}

TEST_F(SchedulerTest, AOneFrameWaitBegunBetweenFramesSpansTheNextFrame) {
    for (const bool delay : {false, true}) {
        SCOPED_TRACE(delay ? "Delay(0)" : "Yield");
        Scheduler local;
        std::vector<std::uint64_t> inFrame;
        std::vector<std::uint64_t> betweenFrames;
        std::vector<Task<>> tasks;
        // Frame 1's update stage begins a wait; then, between frames 1 and 2, posted work begins another.
        local.Post([&] { tasks.push_back(AwaitOnce(local, delay, inFrame)); });
        local.BeginFrame();
        local.RunUpdate(0.0);
        local.Post([&] { tasks.push_back(AwaitOnce(local, delay, betweenFrames)); });
        ASSERT_EQ(local.RunPostedBetweenFrames(std::chrono::steady_clock::now() + FarAhead), 1U);

        local.BeginFrame();  // the engine's call keeps the mark set between frames
        local.RunUpdate(0.1);
        EXPECT_EQ(inFrame, std::vector<std::uint64_t>{2});
        EXPECT_TRUE(betweenFrames.empty()) << "frame 2 began with the wait and is rendered first";
        local.BeginFrame();
        local.RunUpdate(0.2);
        EXPECT_EQ(betweenFrames, std::vector<std::uint64_t>{3});
    }
}

TEST_F(SchedulerTest, RunningPostedWorkBetweenFramesIsRefusedInsideAnUpdateAndOffTheMainThread) {
    std::exception_ptr insideUpdate;
    scheduler.Post([&] {
        try {
            scheduler.RunPostedBetweenFrames(std::chrono::steady_clock::now() + FarAhead);
        } catch (...) {
            insideUpdate = std::current_exception();
        }
    });
    scheduler.RunUpdate(0.0);
    EXPECT_THROW(std::rethrow_exception(insideUpdate), InvalidOperationException);

    int ran = 0;
    scheduler.Post([&] { ++ran; });
    std::exception_ptr onWorker;
    std::thread worker([&] {
        try {
            scheduler.RunPostedBetweenFrames(std::chrono::steady_clock::now() + FarAhead);
        } catch (...) {
            onWorker = std::current_exception();
        }
    });
    worker.join();
    EXPECT_THROW(std::rethrow_exception(onWorker), InvalidOperationException);
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace Kelvane::Async
