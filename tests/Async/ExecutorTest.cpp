// The executor: threads started only as work needs them and never more than its bound, every item run once,
// nothing lost when it ends, errors reported; and work run in the background coming back through the scheduler.

#include "Platform/Async/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/RunInBackground.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/UnhandledExceptions.h"
#include "Platform/Async/WorkGroup.h"
#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Async {
namespace {

// Holds the items that wait on it until opened.
class Gate {
public:
    void Wait() {
        std::unique_lock lock(_mutex);
        ++_waiting;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
    }
    // True once `count` items wait at once, within a few seconds.
    bool Reached(int count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _waiting >= count; });
    }
    int Waiting() {
        std::lock_guard lock(_mutex);
        return _waiting;
    }
    void Open() {
        std::lock_guard lock(_mutex);
        _open = true;
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _waiting = 0;
    bool _open = false;
};

TEST(ExecutorTest, StartsThreadsOnlyAsWorkNeedsThemAndNeverMoreThanItsBound) {
    Gate gate;
    Executor executor(3);
    EXPECT_EQ(executor.ThreadCount(), 0U) << "threads started before any work";
    for (int i = 0; i < 8; ++i) executor.Submit([&] { gate.Wait(); });
    ASSERT_TRUE(gate.Reached(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a fourth runner would show up meanwhile
    EXPECT_EQ(gate.Waiting(), 3);
    EXPECT_EQ(executor.ThreadCount(), 3U);
    gate.Open();
    executor.WaitIdle();
    EXPECT_EQ(gate.Waiting(), 8);
}

TEST(ExecutorTest, OneThreadRunsItemsInTheOrderSubmittedAndOneAfterTheOther) {
    Executor executor(1);
    std::vector<int> order;  // one thread: no lock needed, WaitIdle orders the reads after the writes
    for (int i = 0; i < 100; ++i) executor.Submit([&order, i] { order.push_back(i); });
    executor.WaitIdle();
    ASSERT_EQ(order.size(), 100U);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(ExecutorTest, EndingRunsEverythingSubmittedFirst) {
    std::atomic<int> ran = 0;
    {
        Executor executor(2);
        for (int i = 0; i < 50; ++i)
            executor.Submit([&ran] {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ran.fetch_add(1);
            });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(ExecutorTest, AnEscapingErrorIsReportedAndTheThreadGoesOn) {
    std::mutex mutex;
    std::vector<std::string> reported;
    UnhandledExceptions::SetHandler([&](std::exception_ptr error) {
        std::lock_guard lock(mutex);
        reported.push_back(MessageOf(error));
    });
    std::atomic<bool> after = false;
    {
        Executor executor(1);
        executor.Submit([] { throw std::runtime_error("disk on fire"); });
        executor.Submit([&] { after = true; });
        executor.WaitIdle();
    }
    UnhandledExceptions::SetHandler({});
    EXPECT_EQ(reported, std::vector<std::string>{"disk on fire"});
    EXPECT_TRUE(after.load());
}

TEST(ExecutorTest, AWorkGroupWaitsForItsOwnItemsAndWhatTheySubmit) {
    Executor executor(2);
    std::atomic<int> ran = 0;
    {
        WorkGroup group(executor);
        for (int i = 0; i < 10; ++i)
            group.Submit([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                group.Submit([&] { ran.fetch_add(1); });
                ran.fetch_add(1);
            });
    }  // waits for all twenty
    EXPECT_EQ(ran.load(), 20);
}

class RunInBackgroundTest : public ::testing::Test {
protected:
    void TearDown() override { Scheduler::Main().Clear(); }

    // Runs what is posted to the main scheduler until `done` or a few seconds have passed.
    template <class Done>
    bool RunPostedUntil(Done done) {
        auto& scheduler = Scheduler::Main();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (!scheduler.WaitForPosted(deadline)) return false;
            scheduler.RunPosted();
        }
        return true;
    }
};

TEST_F(RunInBackgroundTest, TheResultComesBackOnTheMainThreadThroughThePostedWork) {
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workedOn;
    auto task = RunInBackground([&] {
        workedOn = std::this_thread::get_id();
        return std::string("read");
    });
    EXPECT_FALSE(task.IsCompleted()) << "completed before its posted result ran";
    ASSERT_TRUE(RunPostedUntil([&] { return task.IsCompleted(); }));
    EXPECT_EQ(task.Result(), "read");
    EXPECT_NE(workedOn, mainThread);
}

TEST_F(RunInBackgroundTest, TheWorksErrorIsTheTasksWithItsType) {
    auto task = RunInBackground([]() -> int { throw FileNotFoundException("no such bundle"); });
    ASSERT_TRUE(RunPostedUntil([&] { return task.IsCompleted(); }));
    EXPECT_THROW(task.Result(), FileNotFoundException);
}

TEST_F(RunInBackgroundTest, ATaskDestroyedBeforeItsResultDropsIt) {
    std::atomic<bool> finished = false;
    {
        auto task = RunInBackground([&] {
            finished = true;
            return 1;
        });
    }
    Executor::Shared().WaitIdle();
    EXPECT_TRUE(finished.load());
    auto& scheduler = Scheduler::Main();
    EXPECT_TRUE(scheduler.WaitForPosted(std::chrono::steady_clock::now()));
    scheduler.RunPosted();  // the result finds no one and nothing breaks
    EXPECT_EQ(scheduler.PendingCount(), 0U);
}

}  // namespace
}  // namespace Kelvane::Async
