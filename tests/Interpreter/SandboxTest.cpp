// Game code runs without access to processes, files or binary chunks, and a runaway script can be stopped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Interpreter/ScriptException.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "tests/Interpreter/RuntimeFixture.h"

namespace InterpreterTest {
namespace {

using Kelvane::Interpreter::ScriptException;
using ::testing::HasSubstr;

// Runs short Lua bodies that reach for processes, files or binary chunks and checks the error each
// one raises, along with a few that must still work. The table feeds one parameterized test, which
// wraps a body in RunGame and compares the ScriptException's message. The second half runs endless
// loops on the test's own thread and expects them to end with a fixed message, either because
// another thread calls RequestStop or because the application is quitting.
struct Escape {
    const char* name;
    const char* body;
    const char* error;  // empty: the body must run without error
};

class SandboxEscapes : public RuntimeFixture, public ::testing::WithParamInterface<Escape> {};

TEST_P(SandboxEscapes, AreRefused) {
    // The case that starts nested async functions requires Kelvane.Async, which has to be bound
    // first.
    BindAllNativeModules();
    const auto method = Entry(std::string("function EntryPoint.RunGame()\n") + GetParam().body + "\nend");
    // Stays empty when the body runs through, so a case that expects an error then fails in the
    // comparison below.
    std::string error;
    try {
        method->Invoke();
    } catch (const ScriptException& raised) {
        error = raised.Message();
    }
    // Needs its own branch, because every string contains the empty one and HasSubstr would accept
    // any error.
    if (*GetParam().error == '\0') {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_THAT(error, HasSubstr(GetParam().error));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lua, SandboxEscapes,
    ::testing::Values(
        Escape{"OsExecute", "os.execute('touch /tmp/kelvane-escaped')",
               "attempt to call a nil value (field 'execute')"},
        Escape{"OsExit", "os.exit(3)", "attempt to call a nil value (field 'exit')"},
        Escape{"OsRemove", "os.remove('/tmp/x')", "(field 'remove')"},
        Escape{"IoPopen", "io.popen('id')", "attempt to index a nil value (global 'io')"},
        Escape{"PackageLoadlib", "package.loadlib('libc.so.6', 'system')", "(global 'package')"},
        Escape{"Dofile", "dofile('/etc/hostname')", "attempt to call a nil value (global 'dofile')"},
        Escape{"Loadfile", "loadfile('/etc/hostname')", "attempt to call a nil value (global 'loadfile')"},
        Escape{"Debug", "debug.getregistry()", "(global 'debug')"},
        Escape{"BinaryChunkThroughLoad", "assert(load(string.dump(function() end)))",
               "attempt to load a binary chunk (mode is 't')"},
        Escape{"BinaryChunkAskingForModeB", "assert(load(string.dump(function() end), 'x', 'b'))",
               "attempt to load a binary chunk (mode is 't')"},
        Escape{"BinaryChunkFromAReader",
               "local chunk = string.dump(function() end)\n"
               "assert(load(function() local c = chunk; chunk = nil; return c end))",
               "attempt to load a binary chunk (mode is 't')"},
        Escape{"RequireOfALibraryThatIsNotThere", "require('io')", "module 'io' not found"},
        Escape{"RequireOfAFilePath", "require('/etc/passwd')", "module '/etc/passwd' not found"},
        Escape{"TextChunksStillLoad",
               "assert(load('return 1 + 1')() == 2)\nassert(load('return x', 'c', 't', {x = 5})() == 5)", ""},
        Escape{"SafeOsFunctionsRemain", "assert(os.time() and os.clock() and os.date('%Y'))", ""},
        Escape{"EndlessRecursion", "local function f() return 1 + f() end\nf()", "stack overflow"},
        Escape{"EndlessNestedAsyncStarts",
               "local Async = require('Kelvane.Async')\nlocal depth = 0\n"
               "local function f() depth = depth + 1; Async.Run(f) end\nf()\nassert(depth > 100, depth)",
               ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class RunawayTest : public RuntimeFixture {
public:
    // Runs the loop on the calling thread and stop on a second one, and returns the message the
    // loop ended with, or an empty string if no error was raised.
    std::string StopMessage(const std::function<void()>& stop,
                            const std::string& loop = "local n = 0 while true do n = n + 1 end") {
        const auto method = Entry("function EntryPoint.RunGame() " + loop + " end");
        // Started after the method is loaded. The stop may land before the loop begins or in the
        // middle of it, and the result has to be the same.
        std::thread stopper(stop);
        std::string message;
        try {
            method->Invoke();
        } catch (const ScriptException& error) {
            message = error.Message();
        }
        // A std::thread that is destroyed without being joined ends the process, and stop may
        // still be using the runtime.
        stopper.join();
        return message;
    }
};

TEST_F(RunawayTest, AnEndlessLoopStopsWhenAnotherThreadRequestsIt) {
    EXPECT_THAT(StopMessage([this] { runtime->RequestStop(); }),
                HasSubstr("The game code was stopped: the application is quitting."));
}

TEST_F(RunawayTest, ALoopThatCatchesEveryErrorStopsAllTheSame) {
    EXPECT_THAT(
        StopMessage([this] { runtime->RequestStop(); }, "while true do pcall(function() while true do end end) end"),
        HasSubstr("The game code was stopped: the application is quitting."));
}

// Quit comes before the loop starts and the second thread does nothing, so the runtime has to
// notice the application's state without a RequestStop.
TEST_F(RunawayTest, AnEndlessLoopStopsWhenTheApplicationIsQuitting) {
    Zeltra::Application::Quit(0);
    EXPECT_THAT(StopMessage([] {}), HasSubstr("The game code was stopped: the application is quitting."));
}

}  // namespace
}  // namespace InterpreterTest
