// Game functions declared with an awaitable return type run as coroutines that wait for frames, game time and
// C++ tasks, driven here by the test frame driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Interpreter/AwaitableTypes.h"
#include "Platform/Interpreter/ScriptException.h"
#include "Platform/Zeltra/Engine/Time.h"
#include "tests/Interpreter/RuntimeFixture.h"

namespace InterpreterTest {
namespace {

using Kelvane::Interpreter::ScriptException;
namespace AwaitableTypes = Kelvane::Interpreter::AwaitableTypes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class AsyncCallTest : public RuntimeFixture {
public:
    AsyncCallTest() { BindAllNativeModules(); }

    // The entry method declared to return `returnType`, with the body given.
    std::shared_ptr<Kelvane::Interpreter::Method> AsyncEntry(const std::string& returnType, const std::string& body) {
        // The declared return type is what makes the call asynchronous. The body starts on the
        // fifth line of this text, so lines added in front of it shift the line number that a test
        // below expects.
        return Entry("local Async = require('Kelvane.Async')\nlocal Time = require('Kelvane.Time')\n---@return " +
                     returnType + "\nfunction EntryPoint.RunGame()\n" + body + "\nend");
    }

    // The message of the task's fault, with its script trace after a " | ".
    std::string FaultOf(const Kelvane::Async::Task<>& task) {
        // Result raises the stored error, so the callers run the driver until the task is
        // completed before they ask. The marker "<no fault>" lets a test compare success as text.
        try {
            task.Result();
        } catch (const ScriptException& error) {
            return error.Message() + " | " + error.ScriptTrace();
        }
        return "<no fault>";
    }
};

class EachAwaitableType : public AsyncCallTest, public ::testing::WithParamInterface<std::string_view> {};

// Invoke runs the coroutine up to its first wait, so "start 0" is printed before any frame passes.
// The delay begins in frame 1, and at 60 frames a second the 0.5 s are up about 30 steps later.
TEST_P(EachAwaitableType, RunsAcrossFramesAndCompletesWhenTheCoroutineEnds) {
    const auto method = AsyncEntry(std::string(GetParam()), R"(
        print('start ' .. Time.FrameCount())
        Async.Yield()
        print('next frame ' .. Time.FrameCount())
        local started = Time.Time()
        Async.Delay(0.5)
        print(string.format('waited %.1f', Time.Time() - started))
    )");
    auto awaitable = method->Invoke();
    ASSERT_TRUE(awaitable.has_value());
    EXPECT_THAT(Printed(), ElementsAre("start 0"));
    EXPECT_FALSE(awaitable->IsCompleted());

    driver.Step();
    EXPECT_THAT(Printed(), ElementsAre("start 0", "next frame 1"));
    driver.Step(28);  // 0.467 s of game time: still waiting
    EXPECT_EQ(Printed().size(), 2U);
    EXPECT_FALSE(awaitable->IsCompleted());

    // After 28 steps about two are left. The limit of 10 leaves room for rounding and makes a
    // coroutine that does not resume fail rather than hang.
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 10));
    EXPECT_THAT(Printed(), ElementsAre("start 0", "next frame 1", "waited 0.5"));
    EXPECT_EQ(awaitable->Status(), Kelvane::Async::TaskStatus::Succeeded);
}

INSTANTIATE_TEST_SUITE_P(Types, EachAwaitableType,
                         ::testing::Values(AwaitableTypes::Task, AwaitableTypes::ValueTask,
                                           AwaitableTypes::StandardTask, "Kelvane.Async.Task<integer>"),
                         [](const auto& testCase) {
                             std::string name(testCase.param);
                             std::erase_if(name, [](char c) { return c == '.' || c == '<' || c == '>'; });
                             return name;
                         });

TEST_F(AsyncCallTest, AnErrorAfterAWaitFaultsTheAwaitableWithMessageAndTraceback) {
    const auto method = AsyncEntry("Kelvane.Async.Task", "Async.Yield()\nerror('lost the board')");
    auto awaitable = method->Invoke();
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 5));
    const std::string fault = FaultOf(*awaitable);
    EXPECT_THAT(fault, ::testing::StartsWith("EntryPoint.lua:8: lost the board | stack traceback:"));
    EXPECT_THAT(fault, HasSubstr("in function 'EntryPoint.RunGame'"));
}

// The script fails before it has waited at all, yet the caller must get the error through the
// awaitable, so errors of an async method arrive in one place.
TEST_F(AsyncCallTest, AnErrorBeforeTheFirstWaitFaultsTheAwaitableInsteadOfRaising) {
    const auto method = AsyncEntry("Kelvane.Async.Task", "error('at once')");
    std::optional<Kelvane::Async::Task<>> awaitable;
    ASSERT_NO_THROW(awaitable = method->Invoke());
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 2));
    EXPECT_THAT(FaultOf(*awaitable), HasSubstr("at once"));
}

// Covers three results of Await: it waits until the inner task has printed, it raises the inner
// error where pcall can catch it, and it refuses a task awaited before, even though that task has
// long completed.
TEST_F(AsyncCallTest, AwaitWaitsForAnotherTaskAndRaisesItsError) {
    const auto method = AsyncEntry("Kelvane.Async.Task", R"(
        local ok = Async.Run(function() Async.Delay(0.1) print('inner done') end)
        Async.Await(ok)
        print('after inner')
        local failing = Async.Run(function() Async.Yield() error('inner failed') end)
        local succeeded, message = pcall(Async.Await, failing)
        print(tostring(succeeded), message:match('inner failed') ~= nil)
        local again, twice = pcall(Async.Await, ok)
        print(tostring(again), twice)
    )");
    auto awaitable = method->Invoke();
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 20));
    EXPECT_EQ(FaultOf(*awaitable), "<no fault>");
    EXPECT_THAT(Printed(), ElementsAre("inner done", "after inner", "false\ttrue",
                                       "false\tThis task has been awaited already; a task is awaited once."));
}

TEST_F(AsyncCallTest, DroppingTheAwaitableDoesNotStopTheCoroutine) {
    const auto method = AsyncEntry("Kelvane.Async.Task", "Async.Delay(0.1)\nprint('still ran')");
    // Releases the test's handle at once, while the coroutine is still waiting. The 0.1 s delay
    // needs about 6 frames, so 10 are enough.
    method->Invoke().reset();
    driver.Step(10);
    EXPECT_THAT(Printed(), ElementsAre("still ran"));
}

TEST_F(AsyncCallTest, WaitsOutsideAnAsyncFunctionAreRefused) {
    struct Case {
        const char* body;
        const char* error;
    };
    for (const Case c :
         {Case{"require('Kelvane.Async').Yield()", "Kelvane.Async.Yield waits only in an async function"},
          Case{"require('Kelvane.Async').Delay(1)", "Kelvane.Async.Delay waits only in an async function"},
          Case{"coroutine.wrap(function() require('Kelvane.Async').Yield() end)()",
               "Kelvane.Async.Yield waits only in an async function"}}) {
        const auto method = Entry(std::string("function EntryPoint.RunGame() ") + c.body + " end");
        try {
            method->Invoke();
            ADD_FAILURE() << c.body << ": no error";
        } catch (const ScriptException& error) {
            EXPECT_THAT(error.Message(), HasSubstr(c.error)) << c.body;
        }
    }
}

// A yield that names no wait gives no condition to resume on, so it has to end as an error within
// two steps rather than stay pending.
TEST_F(AsyncCallTest, ABareCoroutineYieldFaultsTheCall) {
    const auto method = AsyncEntry("Kelvane.Async.Task", "coroutine.yield()");
    auto awaitable = method->Invoke();
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 2));
    EXPECT_THAT(FaultOf(*awaitable), HasSubstr("wait with Kelvane.Async.Yield, Delay or Await"));
}

// 0/0 is NaN in Lua, and ordering comparisons with NaN are false, so a due time made from it would
// not be reached.
TEST_F(AsyncCallTest, ANaNDelayIsAnErrorOfTheCall) {
    const auto method = AsyncEntry("Kelvane.Async.Task", "Async.Delay(0/0)");
    auto awaitable = method->Invoke();
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 2));
    EXPECT_THAT(FaultOf(*awaitable), HasSubstr("The delay is not a number of seconds."));
}

// The method has to go before the runtime, or it would keep the state alive. 20 steps are about
// 0.33 s, well past the 0.1 s delay, so a wait left behind would have printed by then.
TEST_F(AsyncCallTest, DestroyingTheRuntimeCancelsWaitingCallsAndNothingResumesLater) {
    auto method = AsyncEntry("Kelvane.Async.Task", "Async.Delay(0.1)\nprint('must not run')");
    auto awaitable = method->Invoke();
    method.reset();  // the last reference to the state besides the runtime
    runtime.reset();
    driver.Step(20);
    EXPECT_TRUE(awaitable->IsCanceled());
    EXPECT_THAT(Printed(), IsEmpty());
}

}  // namespace
}  // namespace InterpreterTest
