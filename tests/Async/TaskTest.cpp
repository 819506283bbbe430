#include "Platform/Async/Task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/ValueTask.h"
#include "Platform/Async/Yield.h"

namespace Kelvane::Async {
namespace {

// Throws only after the await, so the error has to pass through frames that were suspended and
// resumed.
Task<int> Innermost(bool fail, CompletionSource<int> source) {
    const int value = co_await source.GetTask();
    if (fail) throw ArgumentNullException("Value cannot be null.", "packageName");
    co_return value;
}

Task<int> Middle(bool fail, CompletionSource<int> source) { co_return 10 * co_await Innermost(fail, source); }

Task<std::string> Outer(bool fail, CompletionSource<int> source) {
    co_return std::to_string(co_await Middle(fail, source));
}

// The 4 becomes 40 in the middle task and "40" in the outer one, all before TrySetResult returns.
TEST(Task, ResultFlowsThroughThreeNestedAwaits) {
    CompletionSource<int> source;
    auto task = Outer(false, source);
    EXPECT_FALSE(task.IsCompleted());
    // Reading an unfinished task throws; it does not wait.
    EXPECT_THROW(task.Result(), InvalidOperationException);

    ASSERT_TRUE(source.TrySetResult(4));
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Status(), TaskStatus::Succeeded);
    EXPECT_EQ(task.Result(), "40");
}

// Catching the exact type and reading ParamName shows that the exception was not cut down to a
// base class on its way.
TEST(Task, ExceptionKeepsTypeMessageAndParameterThroughThreeNestedAwaits) {
    CompletionSource<int> source;
    auto task = Outer(true, source);
    ASSERT_TRUE(source.TrySetResult(4));

    ASSERT_TRUE(task.IsFaulted());
    EXPECT_EQ(task.Status(), TaskStatus::Faulted);
    try {
        (void)task.Result();
        FAIL() << "no error raised";
    } catch (const ArgumentNullException& error) {
        EXPECT_EQ(error.Message(), "Value cannot be null.");
        EXPECT_EQ(error.ParamName(), "packageName");
    }
}

// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would leave the call directly instead of being stored in the task.
Task<> Throws() {
    throw std::runtime_error("plain failure");
    co_return;
}

Task<> Catches(std::string& caught) {
    try {
        co_await Throws();
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }
}

// Nothing suspends here, so the task is complete as soon as the call returns.
TEST(Task, AwaiterCatchesAnExceptionOfASynchronousTask) {
    std::string caught;
    auto task = Catches(caught);
    EXPECT_TRUE(task.IsCompleted());
    EXPECT_FALSE(task.IsFaulted());
    EXPECT_EQ(caught, "plain failure");
}

TEST(Task, FactoriesMakeCompletedTasks) {
    EXPECT_EQ(Task<int>::FromResult(3).Result(), 3);
    EXPECT_EQ(Task<>::CompletedTask().Status(), TaskStatus::Succeeded);

    auto faulted = Task<int>::FromException(std::make_exception_ptr(NotSupportedException("no")));
    EXPECT_TRUE(faulted.IsFaulted());
    EXPECT_THROW((void)faulted.Result(), NotSupportedException);

    // The exception's type decides the status: a cancellation gives Canceled, not Faulted.
    auto canceled = Task<>::FromException(std::make_exception_ptr(OperationCanceledException()));
    EXPECT_EQ(canceled.Status(), TaskStatus::Canceled);
}

Task<std::unique_ptr<int>> MakeOwned() { co_return std::make_unique<int>(5); }

// A unique_ptr cannot be copied, so this compiles only while the await moves the result out.
Task<int> TakeOwned() {
    std::unique_ptr<int> owned = co_await MakeOwned();
    co_return *owned;
}

TEST(Task, MoveOnlyResultsAreMovedToTheAwaiter) { EXPECT_EQ(TakeOwned().Result(), 5); }

// Takes the task by reference so that both awaits use the same object. The first takes the value
// and the second throws, so the sum is never returned.
Task<int> AwaitTwice(Task<int>& task) {
    const int first = co_await task;
    const int second = co_await task;
    co_return first + second;
}

TEST(Task, CanBeAwaitedOnlyOnce) {
    auto inner = Task<int>::FromResult(1);
    auto outer = AwaitTwice(inner);
    EXPECT_THROW((void)outer.Result(), InvalidOperationException);

    // A default-constructed task holds no coroutine, and awaiting it fails with the same kind of
    // error.
    Task<int> empty;
    auto ofEmpty = AwaitTwice(empty);
    EXPECT_THROW((void)ofEmpty.Result(), InvalidOperationException);
}

Task<int> Immediate(int value) { co_return value; }

// No await here suspends, as each value is ready at once. The first loop goes through tasks, the
// second through value tasks.
Task<long> SumSequentially(int count) {
    long sum = 0;
    for (int i = 0; i < count; ++i) sum += co_await Immediate(i);
    for (int i = 0; i < count; ++i) sum += co_await ValueTask<int>::FromResult(1);
    co_return sum;
}

// The expected value adds 0 to Count - 1 and then Count ones; for a count of 4 that would be 6 + 4
// = 10.
TEST(Task, HundredThousandSequentialSynchronousAwaitsDoNotGrowTheStack) {
    constexpr int Count = 100000;
    EXPECT_EQ(SumSequentially(Count).Result(), static_cast<long>(Count) * (Count - 1) / 2 + Count);
}

// The await takes the result before Reset opens the next version. The next turn must read Version
// again, because the old token is stale by then.
Task<int> Consumer(CompletionCore<int>& core, IValueTaskSource<int>& source, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += co_await ValueTask<int>(source, core.Version());
        core.Reset();
    }
    co_return sum;
}

class IntSource final : public IValueTaskSource<int> {
public:
    int GetResult(std::uint16_t token) override { return core.GetResult(token); }
    TaskStatus GetStatus(std::uint16_t token) const override { return core.GetStatus(token); }
    void OnCompleted(std::coroutine_handle<> continuation, std::uint16_t token) override {
        core.OnCompleted(continuation, token);
    }
    CompletionCore<int> core;
};

TEST(Task, ManyInlineCompletionsOfOneReusedSourceDoNotGrowTheStack) {
    constexpr int Count = 100000;
    IntSource source;
    auto consumer = Consumer(source.core, source, Count);
    // Each call resumes the consumer, which resets the core and awaits again before the call
    // returns. The next turn therefore finds a fresh version; otherwise TrySetResult would return
    // false.
    for (int i = 0; i < Count; ++i) ASSERT_TRUE(source.core.TrySetResult(1));
    EXPECT_EQ(consumer.Result(), Count);
}

// Counts its live instances. The counter is held by reference and must outlive any frame with a
// probe in it.
struct Probe {
    int& alive;
    explicit Probe(int& counter) : alive(counter) { ++alive; }
    ~Probe() { --alive; }
};

Task<> HoldsProbeWhileWaiting(int& alive, CompletionSource<> source) {
    Probe probe(alive);
    co_await source.GetTask();
}

Task<> HoldsProbeAcrossYield(int& alive, Scheduler& scheduler) {
    Probe probe(alive);
    co_await Yield(scheduler);
}

// The inner task lives in this frame, so destroying the outer one frees both probes.
Task<> AwaitsInner(int& alive, Scheduler& scheduler) {
    Probe probe(alive);
    co_await HoldsProbeAcrossYield(alive, scheduler);
}

TEST(Task, DestroyedBeforeCompletionFreesItsFrameAndIsNeverResumed) {
    int alive = 0;
    CompletionSource<> source;
    Scheduler scheduler;
    {
        auto waiting = HoldsProbeWhileWaiting(alive, source);
        auto nested = AwaitsInner(alive, scheduler);
        // One probe in the waiting task and two in the nested pair.
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
    // Destroying the frame has also taken its yield out of the scheduler.
    EXPECT_EQ(scheduler.PendingCount(), 0u);
    // Completing afterwards must not touch the freed frames.
    EXPECT_TRUE(source.TrySetResult());
    scheduler.RunUpdate(1.0);
}

// Only refers to the inner task, so destroying this frame leaves the inner one alive.
Task<> AwaitsOwnedElsewhere(Task<>& inner) { co_await inner; }

TEST(Task, InnerTaskOutlivingItsDestroyedAwaiterDoesNotResumeIt) {
    CompletionSource<> source;
    int alive = 0;
    auto inner = HoldsProbeWhileWaiting(alive, source);
    { auto outer = AwaitsOwnedElsewhere(inner); }
    EXPECT_TRUE(source.TrySetResult());
    EXPECT_TRUE(inner.IsCompleted());
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace Kelvane::Async
