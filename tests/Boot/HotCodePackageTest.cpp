// The game code steps against a real package: built by the package builder, opened offline from its built-in copy
// by the real package manager, its assembly list, metadata images and game code loaded into the real Lua runtime.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Platform/Interpreter/LuaRuntime.h"
#include "tests/Support/LogCapture.h"
#include "Runtime/HotCode.h"
#include "Runtime/PackageText.h"
#include "Runtime/PellixGen/AotList.h"
#include "tests/Interpreter/Images.h"
#include "tests/Packages/PackageTestSupport.h"

namespace BootTest {
namespace {

using ::testing::ElementsAre;

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class HotCodePackageTest : public PackagesTest::ManagerFixture {
public:
    // Runs frames until the task ends; the package manager reads files on workers, so frames wait for real I/O.
    template <typename T>
    T Finish(Kelvane::Async::Task<T> task) {
        // The limit is wall-clock time and not a number of frames, since file reads on workers
        // take real time while frames here take almost none. The short sleep gives the workers a
        // chance to run.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!task.IsCompleted() && std::chrono::steady_clock::now() < limit) {
            driver.Step();
            if (!task.IsCompleted()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(task.IsCompleted()) << "the step did not finish";
        // Result rethrows the failure of a step, so a faulted task fails the test here.
        return task.Result();
    }

    Zeltra::LogCapture log;
    Kelvane::Interpreter::LuaRuntime lua;
};

TEST_F(HotCodePackageTest, MetadataAndGameCodeComeFromTheInstalledPackage) {
    const std::string compiled = "Assets/HotUpdate/Compiled/";
    const auto list = Kelvane::Core::PellixGen::AotList::Encode(
        {compiled + "Log.bytes", compiled + "Gone.bytes", compiled + "Async.bytes"});
    PackagesTest::WriteSource(temp / "source",
                              {{PackagesTest::ListLocation, Text(list)},
                               {compiled + "Log.bytes", Text(InterpreterTest::MetadataBytes({"Kelvane.Log"}))},
                               {compiled + "Async.bytes", Text(InterpreterTest::MetadataBytes({"Kelvane.Async"}))},
                               {PackagesTest::CodeLocation, Text(InterpreterTest::AssemblyBytes({{"EntryPoint", R"(
local Async = require('Kelvane.Async')
local Log = require('Kelvane.Log')
---@class HotUpdate.Code.EntryPoint
local EntryPoint = {}
---@return Kelvane.Async.Task
function EntryPoint.RunGame()
    Async.Yield()
    Log.Info('game code from the package')
end
return EntryPoint
)"}}))}});
    const auto scheme = PackagesTest::MakeScheme("chacha20");
    PackagesTest::BuildVersion(temp / "source", temp / "server", "1.0", scheme, temp / "builtin");
    const auto package = OpenOffline(scheme);
    Expect(package->UpdatePackageManifestAsync("1.0", 60), Kelvane::Packages::OperationStatus::Succeeded);

    Finish(Kelvane::Core::HotCode::LoadMetadataForAOTAssemblies(package, lua, PackagesTest::ListLocation));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error), ElementsAre("未找到 AOT DLL: " + compiled + "Gone.bytes"));

    const auto image = Finish(Kelvane::Core::LoadRequiredPackageText(*package, PackagesTest::CodeLocation));
    Finish(Kelvane::Core::HotCode::LoadHotCode(lua.LoadAssembly(image), "HotUpdate.Code.EntryPoint", "RunGame"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), ::testing::Contains("game code from the package"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace BootTest
