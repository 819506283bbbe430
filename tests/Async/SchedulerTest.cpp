/*
 * Drives a scheduler frame by frame and checks in which frame, and on which thread, waiting
 * coroutines and posted work go on. RunUpdate takes the absolute game time, which FrameDriver adds
 * up from real deltas and a time scale. Worker threads hand over work or results by posting, and
 * these wait for the next update on the test's thread. Errors thrown by posted work reach the
 * fixture's list through the unhandled-exception handler.
 */
#include "Platform/Async/Scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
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

}  // namespace
}  // namespace Kelvane::Async
