/*
 * Checks where an exception goes when nobody awaits the coroutine that threw it: to the shared
 * handler of UnhandledExceptions. The fixture's handler collects the texts in a list, and the
 * tests let a coroutine finish through a scheduler frame or a completion source and then look at
 * that list.
 */
#include "Platform/Async/FireAndForget.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/UnhandledExceptions.h"
#include "Platform/Async/Yield.h"

namespace Kelvane::Async {
namespace {

class FireAndForgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnhandledExceptions::SetHandler([this](std::exception_ptr error) { reported.push_back(FullText(error)); });
    }
    // The handler captures the fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override { UnhandledExceptions::SetHandler(nullptr); }

    Scheduler scheduler;
    std::vector<std::string> reported;
};

FireAndForget FailsAfterAFrame(Scheduler& scheduler) {
    co_await Yield(scheduler);
    throw InvalidOperationException("background step failed");
}

TEST_F(FireAndForgetTest, ReportsItsEscapingException) {
    // Runs only as far as the yield; the throw waits for the next update, so nothing is reported
    // yet.
    FailsAfterAFrame(scheduler);
    EXPECT_TRUE(reported.empty());
    scheduler.RunUpdate(0.0);
    ASSERT_EQ(reported.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so more text may follow the
    // message.
    EXPECT_EQ(reported[0].rfind("InvalidOperationException: background step failed", 0), 0u) << reported[0];
}

// Takes the source by value; the copy shares its completion with the caller's, which is how the
// test resumes this frame.
Task<> FailsLater(CompletionSource<> source) {
    co_await source.GetTask();
    throw FileNotFoundException("missing.bytes");
}

TEST_F(FireAndForgetTest, ForgottenTaskRunsOnAndReportsItsException) {
    CompletionSource<> source;
    Forget(FailsLater(source));
    EXPECT_TRUE(reported.empty());
    ASSERT_TRUE(source.TrySetResult());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].rfind("FileNotFoundException: missing.bytes", 0), 0u) << reported[0];
}

// Uses no fixture, so it has to remove the handler itself, or later tests would inherit it.
TEST(UnhandledExceptions, HandlerThatThrowsDoesNotEscapeReport) {
    UnhandledExceptions::SetHandler([](std::exception_ptr) { throw std::runtime_error("handler broke"); });
    EXPECT_NO_THROW(UnhandledExceptions::Report(std::make_exception_ptr(IOException("x"))));
    UnhandledExceptions::SetHandler(nullptr);
}

Task<> Succeeds(CompletionSource<> source) { co_await source.GetTask(); }

TEST_F(FireAndForgetTest, ForgottenTaskThatSucceedsReportsNothing) {
    CompletionSource<> source;
    Forget(Succeeds(source));
    ASSERT_TRUE(source.TrySetResult());
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace Kelvane::Async
