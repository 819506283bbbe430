// The start sequence on the launcher's boot scene loading real, signed game code into the real Lua runtime and
// entering it (the package update and the scene load are doubles).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Interpreter/LuaRuntime.h"
#include "Runtime/HotCode.h"
#include "tests/Boot/BootFixture.h"
#include "tests/Interpreter/Images.h"

namespace BootTest {
namespace {

using DialogTest::DialogButton;
using Kelvane::Core::HotCode;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class GameCodeStartTest : public BootFixture {
public:
    GameCodeStartTest() {
        stages->realInterpreter = &lua;
        stages->loadMetadata = [this] {
            lua.LoadMetadataForAOTAssembly(InterpreterTest::AllMetadataBytes(),
                                           Kelvane::Interpreter::MetadataMode::SuperSet);
            return Kelvane::Async::Task<>::CompletedTask();
        };
        stages->enterGame = [](std::shared_ptr<Kelvane::Interpreter::Assembly> assembly) {
            return HotCode::LoadHotCode(std::move(assembly), "HotUpdate.Code.EntryPoint", "RunGame");
        };
    }

    void SignGameCode(std::vector<std::uint8_t> bytes) {
        image = std::move(bytes);
        RepairPackage();
    }

    Kelvane::Interpreter::LuaRuntime lua;
};

TEST_F(GameCodeStartTest, TheVerifiedImageRunsAndTheSequenceWaitsForItsTask) {
    SignGameCode(InterpreterTest::AssemblyBytes({{"EntryPoint", R"(
local Async = require('Kelvane.Async')
local Log = require('Kelvane.Log')
---@class HotUpdate.Code.EntryPoint
local EntryPoint = {}
---@return Kelvane.Async.Task
function EntryPoint.RunGame()
    Log.Info('game starting')
    Async.Delay(0.25)
    Log.Info('game running')
end
return EntryPoint
)"}}));
    StartAndPress();
    // The label still shows the scene text while RunGame sits in its 0.25 second delay: its first
    // log line is there, but the game doesn't count as started until the returned task ends.
    ASSERT_TRUE(driver.RunUntil([] { return Label(&Bootstrap::updateStatusText) == "正在加载场景..."; }, 10));
    EXPECT_TRUE(log.Contains(Zeltra::LogLevel::Info, "game starting"));
    EXPECT_FALSE(Boot().HasStartedGame());
    ASSERT_TRUE(driver.RunUntil([] { return Boot().HasStartedGame(); }, 30));
    EXPECT_TRUE(log.Contains(Zeltra::LogLevel::Info, "game running"));
    EXPECT_THAT(DialogTest::ShownLines(), ::testing::IsEmpty());
}

TEST_F(GameCodeStartTest, ASignedButMalformedImageFailsTheAttemptClearly) {
    auto bytes = InterpreterTest::AssemblyBytes({{"EntryPoint", "return {}"}});
    // Truncated before signing, so the signature matches the damaged bytes and the failure comes
    // from reading the image: the cut leaves the 4-byte class count incomplete.
    bytes.resize(bytes.size() - 3);
    SignGameCode(bytes);
    StartAndPress();
    ASSERT_TRUE(driver.RunUntil([] { return !DialogTest::ShownDialogs().empty(); }, 10));
    EXPECT_THAT(Answer(DialogButton::Ok),
                StartsWith("错误 | 初始化过程中发生异常: The assembly image is malformed: class count needs 4 bytes"));
    const auto errors = log.Texts(Zeltra::LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_THAT(errors[0], StartsWith("初始化失败，异常: BadImageFormatException: The assembly image is malformed"));
    EXPECT_EQ(stages->entryCalls, 0);
}

}  // namespace
}  // namespace BootTest
