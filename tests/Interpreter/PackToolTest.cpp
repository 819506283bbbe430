// kelvane-pack assembly and metadata through the real binary; the runtime loads what they write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Runtime/Scripting/ScriptBindings.h"
#include "tests/Interpreter/RuntimeFixture.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace InterpreterTest {
namespace {

using Kelvane::Testing::ReadBytes;
using Kelvane::Testing::RunProgram;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the real kelvane-pack binary as a child process and checks its exit code and its output.
// Inputs are Lua sources written into a temporary directory, or native module names given on the
// command line. What a successful run writes is read back as bytes and given to the fixture's Lua
// runtime, so the packer and the loader must agree on the format. Metadata has to be loaded before
// game code requires a native module, and a refused run must leave no output file.
class PackToolTest : public RuntimeFixture {
public:
    Kelvane::Testing::TempDirectory dir{"kelvane-pack-lua"};
};

TEST_F(PackToolTest, AssemblyFromADirectoryOfAnnotatedSources) {
    dir.Write("src/EntryPoint.lua", R"(
local Board = require("Game.Board")
---@class HotUpdate.Code.EntryPoint
local EntryPoint = {}

---@return Kelvane.Async.Task
function EntryPoint.RunGame()
    require("Kelvane.Async").Yield()
    print("cells " .. Board.Cells())
end

return EntryPoint
)");
    dir.Write("src/Game/Board.lua", "return { Cells = function() return 9 end }\n");
    // The summary below counts 2 modules although the directory holds three files, which shows
    // that this one is passed over.
    dir.Write("src/README.txt", "not a module");
    const auto result = RunProgram(KELVANE_PACK_PATH, {"assembly", (dir / "src").string(), "--name", "HotUpdate.Code",
                                                       "--out", (dir / "HotUpdate.Code.dll.bytes").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The modules are EntryPoint and Game.Board, the latter named after its subdirectory. Just
    // EntryPoint carries a ---@class line, so Board's Cells function counts neither as a class nor
    // as a method.
    EXPECT_THAT(result.output, HasSubstr("wrote assembly HotUpdate.Code: 2 module(s), 1 class(es), 1 method(s)"));

    const auto metadata =
        RunProgram(KELVANE_PACK_PATH, {"metadata", "--out", (dir / "Async.bytes").string(), "Kelvane.Async"});
    ASSERT_EQ(metadata.exitCode, 0) << metadata.output;
    ASSERT_EQ(runtime->LoadMetadataForAOTAssembly(ReadBytes(dir / "Async.bytes"), MetadataMode::Consistent),
              LoadImageErrorCode::Ok);

    const auto method = runtime->LoadAssembly(ReadBytes(dir / "HotUpdate.Code.dll.bytes"))
                            ->GetType("HotUpdate.Code.EntryPoint")
                            ->GetMethod("RunGame");
    ASSERT_NE(method, nullptr);
    auto awaitable = method->Invoke();
    ASSERT_TRUE(awaitable);
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 5));
    EXPECT_THAT(Printed(), ElementsAre("cells 9"));
}

TEST_F(PackToolTest, MetadataDeclaresTheLaunchersModulesAsTheLauncherAddsThem) {
    // Adds the launcher's modules to this process too, so that its declarations can be compared
    // with those the binary wrote.
    Kelvane::Core::RegisterScriptBindings();
    const auto written = RunProgram(KELVANE_PACK_PATH, {"metadata", "--out", (dir / "All.bytes").string()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const auto image = Kelvane::Interpreter::MetadataImage::Parse(ReadBytes(dir / "All.bytes"));
    EXPECT_EQ(image.modules, Kelvane::Interpreter::NativeModuleDeclarations());
    std::vector<std::string> names;
    for (const auto& module : image.modules) names.push_back(module.name);
    // The equality above would also hold if both sides lacked the launcher's modules, so two of
    // them are looked for by name.
    EXPECT_THAT(names, ::testing::IsSupersetOf({"Kelvane.Bootstrap", "Kelvane.Pellix"}));
    EXPECT_EQ(runtime->LoadMetadataForAOTAssembly(ReadBytes(dir / "All.bytes"), MetadataMode::Consistent),
              LoadImageErrorCode::Ok);
}

TEST_F(PackToolTest, RefusalsExitWithOneAndSayWhy) {
    dir.Write("bad/Broken.lua", "local x = \n");
    dir.Write("odd/my-module.lua", "return {}\n");
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    for (const Case& c : {
             Case{{"assembly", (dir / "bad").string(), "--name", "A", "--out", (dir / "a").string()},
                  "kelvane-pack: Broken.lua:2: unexpected symbol near <eof>"},
             Case{{"assembly", (dir / "odd").string(), "--name", "A", "--out", (dir / "a").string()},
                  "does not make a module name"},
             Case{{"assembly", (dir / "none").string(), "--name", "A", "--out", (dir / "a").string()},
                  "is not a directory of Lua sources"},
             Case{{"metadata", "--out", (dir / "m").string(), "Kelvane.Files"},
                  "'Kelvane.Files' is not a native module"},
         }) {
        const auto result = RunProgram(KELVANE_PACK_PATH, c.arguments);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr(c.message));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_FALSE(std::filesystem::exists(dir / "m"));
}

}  // namespace
}  // namespace InterpreterTest
