// Scheduler::Clear: the game clock starts again, and fire-and-forget coroutines waiting in it are freed.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/Delay.h"
#include "Platform/Async/FireAndForget.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/Yield.h"
#include "tests/Async/FrameDriver.h"

namespace Kelvane::Async {
namespace {

// Lives in a coroutine frame; tells when the frame is freed.
struct FrameWatch {
    // Shared with the test, so the count can still be read after the frame is gone.
    std::shared_ptr<int> frees;
    ~FrameWatch() { ++*frees; }
};

// The watch counts when the frame is destroyed, but also when the body simply ends. A count of 0
// thus means the coroutine is still parked.
FireAndForget ParksInYield(Scheduler& scheduler, std::shared_ptr<int> frees) {
    const FrameWatch watch{std::move(frees)};
    co_await Yield(scheduler);
}

Task<> TaskParksInDelay(Scheduler& scheduler, std::shared_ptr<int> frees) {
    const FrameWatch watch{std::move(frees)};
    co_await Delay(5.0, scheduler);
}

// Copies the pointer instead of moving it because the inner task needs it too. Both frames hold a
// watch, so freeing the pair counts 2.
FireAndForget AwaitsAParkedTask(Scheduler& scheduler, std::shared_ptr<int> frees) {
    const FrameWatch watch{frees};
    co_await TaskParksInDelay(scheduler, frees);
}

// Has no watch of its own: only the inner frame is counted, which is why its row expects 1.
Task<> NestedTaskParks(Scheduler& scheduler, std::shared_ptr<int> frees) {
    co_await TaskParksInDelay(scheduler, std::move(frees));
}

TEST(SchedulerClear, FreesTheFireAndForgetCoroutinesWaitingInIt) {
    struct Case {
        const char* name;
        std::function<void(Scheduler&, std::shared_ptr<int>)> start;
        int frames;  // frames that Clear must free
    };
    const Case cases[] = {
        {"parked in Yield itself", [](Scheduler& s, std::shared_ptr<int> f) { ParksInYield(s, f); }, 1},
        {"awaiting a task parked in Delay", [](Scheduler& s, std::shared_ptr<int> f) { AwaitsAParkedTask(s, f); }, 2},
        {"a forgotten task, parked before it was forgotten",
         [](Scheduler& s, std::shared_ptr<int> f) { Forget(NestedTaskParks(s, f)); }, 1},
    };
    for (const Case& c : cases) {
        Scheduler scheduler;
        auto frees = std::make_shared<int>(0);
        c.start(scheduler, frees);
        // Still 0, so the coroutine really waits and the count below comes from Clear.
        ASSERT_EQ(*frees, 0) << c.name;
        scheduler.Clear();
        EXPECT_EQ(*frees, c.frames) << c.name;
        EXPECT_EQ(scheduler.PendingCount(), 0u) << c.name;
        // Time 10 is past the 5-second delay, so a waiter left behind would resume here and change
        // the count.
        scheduler.RunUpdate(10.0);
        EXPECT_EQ(*frees, c.frames) << c.name;
    }
}

// Clear drops the wait but not the frame, which belongs to the task object and goes with it at the
// end of the block. Until then the task stays incomplete.
TEST(SchedulerClear, LeavesATaskSomebodyHoldsToItsHolder) {
    Scheduler scheduler;
    auto frees = std::make_shared<int>(0);
    {
        auto task = TaskParksInDelay(scheduler, frees);
        scheduler.Clear();
        EXPECT_EQ(*frees, 0);
        EXPECT_FALSE(task.IsCompleted());
    }
    EXPECT_EQ(*frees, 1);
}

TEST(SchedulerClear, StartsTheGameClockAgain) {
    Scheduler scheduler;
    Tests::FrameDriver driver{scheduler};
    // Five steps of 20 add up to exactly 100, so the doubles can be compared without a tolerance.
    for (int i = 0; i < 5; ++i) driver.Step(20.0);
    ASSERT_EQ(scheduler.GameTime(), 100.0);
    scheduler.Clear();
    EXPECT_EQ(scheduler.GameTime(), 0.0);
    EXPECT_EQ(scheduler.FrameCount(), 0u);

    // A delay awaited now counts from 0, the time the next frames start from.
    auto frees = std::make_shared<int>(0);
    auto task = TaskParksInDelay(scheduler, frees);
    // A new driver is needed because the old one would go on from 100.
    Tests::FrameDriver restarted{scheduler};
    // The delay is due at 5: time 4 is too early, and the next step reaches it. Counted from the
    // old clock it would be due at 105 and stay pending.
    restarted.Step(4.0);
    EXPECT_FALSE(task.IsCompleted());
    restarted.Step(1.0);
    EXPECT_TRUE(task.IsCompleted());
}

}  // namespace
}  // namespace Kelvane::Async
