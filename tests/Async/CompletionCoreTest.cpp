#include "Platform/Async/CompletionCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/ValueTask.h"
#include "Platform/Async/ValueTaskSource.h"

namespace Kelvane::Async {
namespace {

// The shape of a source built on the core, as the dialogs use it.
class BoolSource final : public IValueTaskSource<bool> {
public:
    // The token is passed on unchecked; the core itself rejects a stale one.
    bool GetResult(std::uint16_t token) override { return core.GetResult(token); }
    TaskStatus GetStatus(std::uint16_t token) const override { return core.GetStatus(token); }
    void OnCompleted(std::coroutine_handle<> continuation, std::uint16_t token) override {
        core.OnCompleted(continuation, token);
    }
    void ForgetContinuation(std::coroutine_handle<> continuation, std::uint16_t token) noexcept override {
        core.ForgetContinuation(continuation, token);
    }
    // Takes the version at the moment of the call, so a later Reset makes the returned value task
    // stale.
    ValueTask<bool> Task() { return ValueTask<bool>(*this, core.Version()); }

    CompletionCore<bool> core;
};

// Runs up to the co_await as soon as it is called, so the caller gets a task that is already
// waiting. When the await throws, the second trace entry is never written. The trace is held by
// reference and must outlive the task.
Task<bool> AwaitValue(ValueTask<bool> value, std::vector<std::string>& trace) {
    trace.push_back("awaiting");
    const bool result = co_await value;
    trace.push_back(result ? "resumed true" : "resumed false");
    co_return result;
}

TEST(CompletionCore, StaleTokenIsRejectedByEveryTokenOperation) {
    CompletionCore<int> core;
    const std::uint16_t old = core.Version();
    core.Reset();
    EXPECT_NE(core.Version(), old);

    EXPECT_THROW(core.GetStatus(old), InvalidOperationException);
    EXPECT_THROW(core.GetResult(old), InvalidOperationException);
    EXPECT_THROW(core.OnCompleted(std::noop_coroutine(), old), InvalidOperationException);
    // The rejected calls have left the current version as it was.
    EXPECT_EQ(core.GetStatus(core.Version()), TaskStatus::Pending);
}

TEST(CompletionCore, ResetClearsResultAndErrorAndStartsPending) {
    CompletionCore<int> core;
    ASSERT_TRUE(core.TrySetResult(7));
    EXPECT_EQ(core.GetResult(core.Version()), 7);

    core.Reset();
    EXPECT_EQ(core.UnsafeGetStatus(), TaskStatus::Pending);
    // A pending core throws when asked for its result; it must not hand out the 7 from before the
    // reset.
    EXPECT_THROW(core.GetResult(core.Version()), InvalidOperationException);
    ASSERT_TRUE(core.TrySetException(std::make_exception_ptr(std::runtime_error("broken"))));
    EXPECT_EQ(core.GetStatus(core.Version()), TaskStatus::Faulted);

    // This reset has to drop the stored exception too, or the GetResult below would throw it
    // instead of returning 8.
    core.Reset();
    ASSERT_TRUE(core.TrySetResult(8));
    EXPECT_EQ(core.GetResult(core.Version()), 8);
}

// The version has 16 bits, so it counts modulo 65536: 65535 resets leave it one below the start,
// and one more brings it back. A token is therefore unique only within 65536 consecutive versions.
TEST(CompletionCore, VersionWrapsAroundAfter65536Resets) {
    CompletionCore<void> core;
    const std::uint16_t start = core.Version();
    for (int i = 0; i < 65535; ++i) core.Reset();
    EXPECT_EQ(core.Version(), static_cast<std::uint16_t>(start + 65535));
    core.Reset();
    EXPECT_EQ(core.Version(), start);
    EXPECT_TRUE(core.TrySetResult());
    EXPECT_NO_THROW(core.GetResult(core.Version()));
}

// One way to complete a fresh core: first does it and passes on what the core returned, and status
// is what the core must still report after later attempts.
struct SetOnceCase {
    const char* name;
    std::function<bool(CompletionCore<int>&)> first;
    TaskStatus status;
};

TEST(CompletionCore, OnlyTheFirstCompletionOfAVersionCounts) {
    const std::vector<SetOnceCase> cases = {
        {"result", [](CompletionCore<int>& c) { return c.TrySetResult(1); }, TaskStatus::Succeeded},
        {"exception",
         [](CompletionCore<int>& c) { return c.TrySetException(std::make_exception_ptr(IOException("x"))); },
         TaskStatus::Faulted},
        {"canceled", [](CompletionCore<int>& c) { return c.TrySetCanceled(); }, TaskStatus::Canceled},
        {"canceled by exception",
         [](CompletionCore<int>& c) {
             return c.TrySetException(std::make_exception_ptr(OperationCanceledException()));
         },
         TaskStatus::Canceled},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        CompletionCore<int> core;
        ASSERT_TRUE(entry.first(core));
        EXPECT_FALSE(core.TrySetResult(2));
        EXPECT_FALSE(core.TrySetException(std::make_exception_ptr(IOException("later"))));
        EXPECT_FALSE(core.TrySetCanceled());
        EXPECT_EQ(core.GetStatus(core.Version()), entry.status);
        if (entry.status == TaskStatus::Succeeded) {
            EXPECT_EQ(core.GetResult(core.Version()), 1);
        } else if (entry.status == TaskStatus::Faulted) {
            EXPECT_THROW(core.GetResult(core.Version()), IOException);
        } else {
            EXPECT_THROW(core.GetResult(core.Version()), OperationCanceledException);
        }
    }
}

// The null is refused before the core changes state, so the version is still pending afterwards.
TEST(CompletionCore, NullErrorIsAnArgumentError) {
    CompletionCore<int> core;
    try {
        core.TrySetException(nullptr);
        FAIL() << "no error raised";
    } catch (const ArgumentNullException& error) {
        EXPECT_EQ(error.ParamName(), "error");
    }
    EXPECT_EQ(core.UnsafeGetStatus(), TaskStatus::Pending);
}

// The entry "resumed true" lies between "set" and "set returned" because the awaiter runs on the
// stack of the completing call. Code after TrySetResult must expect the awaiter's side effects to
// have happened already.
TEST(CompletionCore, ContinuationRunsInsideTrySetResult) {
    BoolSource source;
    std::vector<std::string> trace;
    auto task = AwaitValue(source.Task(), trace);
    ASSERT_EQ(trace, std::vector<std::string>{"awaiting"});

    trace.push_back("set");
    const bool first = source.core.TrySetResult(true);
    trace.push_back("set returned");

    EXPECT_TRUE(first);
    EXPECT_EQ(trace, (std::vector<std::string>{"awaiting", "set", "resumed true", "set returned"}));
    EXPECT_TRUE(task.Result());
}

// The cancellation is thrown at the co_await, leaves the coroutine and makes its task Canceled
// rather than Faulted. The trace therefore stops at its first entry.
TEST(CompletionCore, CancelEndsTheAwaitWithOperationCanceled) {
    BoolSource source;
    std::vector<std::string> trace;
    auto task = AwaitValue(source.Task(), trace);
    ASSERT_TRUE(source.core.TrySetCanceled());

    EXPECT_TRUE(task.IsCanceled());
    EXPECT_EQ(task.Status(), TaskStatus::Canceled);
    EXPECT_THROW(task.Result(), OperationCanceledException);
    EXPECT_EQ(trace, std::vector<std::string>{"awaiting"});
}

TEST(CompletionCore, EachVersionCompletesOnlyItsOwnAwait) {
    BoolSource source;
    std::vector<std::string> trace;
    auto first = AwaitValue(source.Task(), trace);
    ASSERT_TRUE(source.core.TrySetResult(false));
    ASSERT_TRUE(first.IsCompleted());

    // Resetting is fine here because the first await has already taken its result; its task keeps
    // the false while the source moves on.
    source.core.Reset();
    auto second = AwaitValue(source.Task(), trace);
    EXPECT_FALSE(second.IsCompleted());
    ASSERT_TRUE(source.core.TrySetResult(true));
    EXPECT_FALSE(first.Result());
    EXPECT_TRUE(second.Result());
}

// The error is thrown at the co_await inside the coroutine, so it lands in the returned task and
// the call to AwaitValue does not throw.
TEST(CompletionCore, AwaitingAStaleValueTaskFaults) {
    BoolSource source;
    const ValueTask<bool> stale = source.Task();
    source.core.Reset();
    std::vector<std::string> trace;
    auto task = AwaitValue(stale, trace);
    ASSERT_TRUE(task.IsFaulted());
    EXPECT_THROW(task.Result(), InvalidOperationException);
}

// A version takes one continuation. The refusal faults only the second task; the first stays
// registered and is resumed as usual.
TEST(CompletionCore, SecondAwaiterOfOneVersionIsRejected) {
    BoolSource source;
    std::vector<std::string> trace;
    auto first = AwaitValue(source.Task(), trace);
    auto second = AwaitValue(source.Task(), trace);
    EXPECT_THROW(second.Result(), InvalidOperationException);
    ASSERT_TRUE(source.core.TrySetResult(true));
    EXPECT_TRUE(first.Result());
}

TEST(CompletionCore, AwaiterDestroyedBeforeCompletionIsNotResumed) {
    BoolSource source;
    std::vector<std::string> trace;
    { auto abandoned = AwaitValue(source.Task(), trace); }
    // The registration was withdrawn with the frame: completing resumes nothing (asan would catch a freed frame).
    EXPECT_TRUE(source.core.TrySetResult(true));
    EXPECT_EQ(trace, std::vector<std::string>{"awaiting"});
}

TEST(ValueTask, CompletedValuesNeedNoSource) {
    auto value = ValueTask<int>::FromResult(42);
    EXPECT_TRUE(value.IsCompleted());
    EXPECT_EQ(value.AsTask().Result(), 42);

    Task<> done = ValueTask<>::Completed();
    EXPECT_TRUE(done.IsCompleted());
    EXPECT_FALSE(done.IsFaulted());

    // A default value task has neither a value nor a source. Converting it does not throw; the
    // error shows only when the result is read.
    Task<int> unbound = ValueTask<int>();
    EXPECT_THROW(unbound.Result(), InvalidOperationException);
}

}  // namespace
}  // namespace Kelvane::Async
