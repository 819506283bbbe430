// Classes, methods and return types read from ordinary annotated Lua.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Interpreter/LuaAnnotations.h"
#include "Platform/Interpreter/ScriptException.h"
#include "tests/Interpreter/Images.h"

namespace InterpreterTest {
namespace {

using Kelvane::Interpreter::ImageMethod;
using Kelvane::Interpreter::ReadClassAnnotations;
using Kelvane::Interpreter::ScriptException;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each expected ImageMethod holds the name, whether it is called without self, whether it is
// public, and the return type. A dot or an assigned function gives a static method, a colon an
// instance one. helper carries no class annotation, so its function is absent. Of two ---@return
// lines the first counts, and the text after the type is cut off, though a type with spaces such
// as fun(a: integer): string stays whole.
TEST(AnnotationsTest, MethodsTakeTheirKindVisibilityAndReturnType) {
    const auto classes = ReadClassAnnotations(R"(
local helper = {}
function helper.Ignored() end

---@class HotUpdate.Code.EntryPoint : Base
---A comment line between annotations and code is fine.
local EntryPoint = {}

---@return Kelvane.Async.Task
function EntryPoint.RunGame() end

---@param x integer
---@return Kelvane.Async.Task<integer> result  # a generic task with a result
---@return string second
function EntryPoint.Count(x) end

function EntryPoint:Instance() end

---@private
---@return integer
function EntryPoint.Hidden() end

---@return fun(a: integer): string
EntryPoint.Assigned = function() end

function EntryPoint.NoReturn() end
return EntryPoint
)",
                                              "EntryPoint", "EntryPoint.lua");
    ASSERT_EQ(classes.size(), 1U);
    EXPECT_EQ(classes[0].fullName, "HotUpdate.Code.EntryPoint");
    EXPECT_EQ(classes[0].module, "EntryPoint");
    EXPECT_THAT(classes[0].methods,
                ElementsAre(ImageMethod{"RunGame", true, true, "Kelvane.Async.Task"},
                            ImageMethod{"Count", true, true, "Kelvane.Async.Task<integer>"},
                            ImageMethod{"Instance", false, true, ""}, ImageMethod{"Hidden", true, false, "integer"},
                            ImageMethod{"Assigned", true, true, "fun(a: integer): string"},
                            ImageMethod{"NoReturn", true, true, ""}));
}

// The local statement uses up the ---@return above it, so Size ends with an empty return type
// rather than integer.
TEST(AnnotationsTest, AnAnnotationAppliesToTheNextStatementOnly) {
    const auto classes = ReadClassAnnotations(R"(
---@class Game.Board
local Board = {}
---@return integer
local unrelated = 1
function Board.Size() end
)",
                                              "Board", "Board.lua");
    ASSERT_EQ(classes.size(), 1U);
    EXPECT_THAT(classes[0].methods, ElementsAre(ImageMethod{"Size", true, true, ""}));
}

// The class is found through the local that the module returns, not by its position: the same
// Options block is left out when Board is returned and reported when defaults is. In the last case
// a new table is returned, and the one class in the source is still found.
TEST(AnnotationsTest, TheModuleClassIsTheReturnedOneAndTypeDeclarationsAreLeftOut) {
    struct Case {
        std::string source;
        std::vector<std::string> classes;
    };
    const std::string options = "---@class Game.Options\n---@field size integer\nlocal defaults = { size = 9 }\n";
    const std::vector<Case> cases{
        {options + "---@class Game.Board\nlocal Board = {}\nfunction Board.New() end\nreturn Board\n", {"Game.Board"}},
        {options + "---@class Game.Board\nlocal Board = {}\nreturn Board -- the class\n", {"Game.Board"}},
        {options + "return defaults\n", {"Game.Options"}},
        {"---@class Game.Only\nlocal Only = {}\nreturn { Only = Only }\n", {"Game.Only"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& type : ReadClassAnnotations(c.source, "Board", "Board.lua")) names.push_back(type.fullName);
        EXPECT_EQ(names, c.classes) << c.source;
    }
}

// name becomes part of the test name, so it may hold letters, digits and underscores only. error
// needs to be just a part of the message.
struct BadSource {
    const char* name;
    const char* source;
    const char* error;
};

class AnnotationErrors : public ::testing::TestWithParam<BadSource> {};

// Passes the source through AssemblyBuilder, so the file named in a message is the path given
// there, not the module name.
TEST_P(AnnotationErrors, NameTheFileAndLine) {
    try {
        AssemblyBuilder builder("HotUpdate.Code");
        builder.AddModule("Board", GetParam().source, "Game/Board.lua");
        ADD_FAILURE() << "accepted";
    } catch (const ScriptException& error) {
        EXPECT_THAT(error.Message(), HasSubstr(GetParam().error));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AnnotationErrors,
    ::testing::Values(
        BadSource{"ClassWithoutBinding", "---@class Game.Board\nfunction Board.X() end\n",
                  "Game/Board.lua:2: ---@class Game.Board must be followed by `local Name = ...`"},
        BadSource{"ClassAtTheEnd", "return {}\n---@class Game.Board\n", "---@class Game.Board is not followed"},
        BadSource{"MethodTwice", "---@class Game.Board\nlocal B = {}\nfunction B.X() end\nfunction B:X() end\n",
                  "Game/Board.lua:4: Game.Board.X is defined twice"},
        BadSource{"TwoClassesWithMethods",
                  "---@class A\nlocal A = {}\nfunction A.f() end\n---@class B\nlocal B = {}\nfunction B.g() end\n",
                  "Game/Board.lua: classes A and B both have methods; a module returns the table of one class"},
        BadSource{"SyntaxError", "---@class Game.Board\nlocal B = {\n", "Game/Board.lua:3:"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace InterpreterTest
