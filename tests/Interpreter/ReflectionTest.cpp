// Finding the entry point: type by full name, public static method by name, declared return type, plain calls.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Interpreter/ScriptException.h"
#include "tests/Interpreter/RuntimeFixture.h"

namespace InterpreterTest {
namespace {

using Kelvane::Interpreter::ScriptException;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Looks up game code as the launcher would: a class by its full name in a loaded assembly, then a
// method by name, then a call. The assemblies are built in memory from Lua text, mostly through
// the fixture's helpers, and what the scripts print is read back from the captured log. A Lua
// error reaches C++ as a ScriptException thrown by Invoke. The later tests cover how modules find
// each other and which assembly may own a module name.
constexpr const char* Members = R"(
---@return Kelvane.Async.Task
function EntryPoint.RunGame() end
function EntryPoint:Instance() end
---@private
function EntryPoint.Secret() end
---@return integer
function EntryPoint.Count() return 3 end
)";

class ReflectionTest : public RuntimeFixture {};

// Of the four functions in Members two can be looked up. Instance is declared with a colon and so
// takes a self, and Secret is marked ---@private.
TEST_F(ReflectionTest, OnlyPublicStaticMethodsAreFoundByName) {
    const auto assembly = LoadEntryPoint(Members);
    EXPECT_EQ(assembly->Name(), "HotUpdate.Code");
    EXPECT_EQ(assembly->GetType("HotUpdate.Code.Missing"), nullptr);
    EXPECT_EQ(assembly->GetType("EntryPoint"), nullptr);  // the module name is not the class name
    const auto type = assembly->GetType("HotUpdate.Code.EntryPoint");
    ASSERT_NE(type, nullptr);
    // The full listing still has all 4, including the two that GetMethod refuses to give.
    EXPECT_EQ(type->GetMethods().size(), 4U);

    struct Case {
        const char* name;
        bool found;
        // Compared only when the method is found. It is the type as written after ---@return, such
        // as Lua's own "integer".
        const char* returnType;
    };
    for (const Case c : {Case{"RunGame", true, "Kelvane.Async.Task"}, Case{"Count", true, "integer"},
                         Case{"Instance", false, ""}, Case{"Secret", false, ""}, Case{"Nope", false, ""}}) {
        const auto method = type->GetMethod(c.name);
        EXPECT_EQ(method != nullptr, c.found) << c.name;
        if (method) {
            EXPECT_EQ(method->ReturnType(), c.returnType) << c.name;
        }
    }
}

// Nothing here drives a frame, so the line must be in the log by the time Invoke returns. The
// function declares no task, and the result is an empty optional.
TEST_F(ReflectionTest, APlainCallRunsToItsEndAndGivesNoAwaitable) {
    const auto method = Entry("function EntryPoint.RunGame() print('ran', 1 + 1) end");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->Invoke(), std::nullopt);
    EXPECT_THAT(Printed(), ElementsAre("ran\t2"));
}

TEST_F(ReflectionTest, AFailingCallRaisesTheLuaMessageWithItsTraceback) {
    const auto method = Entry("local function inner() error('boom') end\nfunction EntryPoint.RunGame() inner() end");
    try {
        method->Invoke();
        FAIL() << "no error";
    } catch (const ScriptException& error) {
        EXPECT_EQ(error.Message(), "EntryPoint.lua:3: boom");
        EXPECT_THAT(error.ScriptTrace(), ::testing::StartsWith("stack traceback:"));
        EXPECT_THAT(error.ScriptTrace(), HasSubstr("in function 'EntryPoint.RunGame'"));
        // FullText puts the exception's name and message first and the Lua traceback on the lines
        // after them.
        EXPECT_THAT(Kelvane::FullText(error),
                    ::testing::StartsWith("ScriptException: EntryPoint.lua:3: boom\nstack traceback:"));
    }
}

TEST_F(ReflectionTest, ModulesRequireEachOtherInsideTheAssembly) {
    const auto type =
        LoadEntryPoint("local Board = require('Game.Board')\n"
                       "function EntryPoint.RunGame() print(Board.Size(), require('Game.Board') == Board) end",
                       {{"Game.Board", "print('board loaded')\nreturn { Size = function() return 9 end }"}})
            ->GetType("HotUpdate.Code.EntryPoint");
    type->GetMethod("RunGame")->Invoke();
    EXPECT_THAT(Printed(), ElementsAre("board loaded", "9\ttrue"));
}

// Uses AssemblyBytes directly, because LoadEntryPoint would add the missing return. The
// annotations are enough for the type and the method to be found, so the fault appears only when
// the method is called.
TEST_F(ReflectionTest, AModuleThatDoesNotReturnItsClassIsReportedWhenCalled) {
    const auto method = runtime
                            ->LoadAssembly(AssemblyBytes({{"EntryPoint", "---@class HotUpdate.Code.EntryPoint\n"
                                                                         "local EntryPoint = {}\n"
                                                                         "function EntryPoint.RunGame() end\n"}}))
                            ->GetType("HotUpdate.Code.EntryPoint")
                            ->GetMethod("RunGame");
    // The inner catch checks the message and throws again; without that second throw EXPECT_THROW
    // would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                method->Invoke();
            } catch (const ScriptException& error) {
                EXPECT_THAT(error.Message(), HasSubstr("module 'EntryPoint' does not return the table of class"));
                throw;
            }
        },
        ScriptException);
}

// Both loads use the assembly name HotUpdate.Code, so the second takes the place of the first. An
// assembly named Other.Code may not claim the module EntryPoint while HotUpdate.Code holds it.
TEST_F(ReflectionTest, LoadingAnAssemblyAgainReplacesItButAnotherAssemblyCannotTakeItsModules) {
    LoadEntryPoint("function EntryPoint.RunGame() print('first') end");
    const auto second = Entry("function EntryPoint.RunGame() print('second') end");
    second->Invoke();
    EXPECT_THAT(Printed(), ElementsAre("second"));
    EXPECT_THROW(runtime->LoadAssembly(AssemblyBytes({{"EntryPoint", "return {}"}}, "Other.Code")),
                 Kelvane::InvalidOperationException);
    // These names are taken from the start: a native module, a Lua library and the globals table.
    // Kelvane.Log is refused even though this test loads no metadata.
    for (const char* taken : {"Kelvane.Log", "string", "_G"}) {
        EXPECT_THROW(runtime->LoadAssembly(AssemblyBytes({{taken, "return {}"}}, "Other.Code")),
                     Kelvane::InvalidOperationException)
            << taken;
    }
}

}  // namespace
}  // namespace InterpreterTest
