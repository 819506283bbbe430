// Kelvane.Bootstrap through the real runtime, on the launcher's live boot scene with its own stages: the real
// package manager updating a package built by kelvane-pack from a loopback server into a cache on disk, awaited
// from a Lua coroutine across frames.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "App/BootScene.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/BootStages.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/Scripting/ScriptBindings.h"
#include "tests/Interpreter/RuntimeFixture.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/KeyedResources.h"
#include "tests/Support/LaunchEnvironment.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace InterpreterTest {
namespace {

namespace fs = std::filesystem;
using Kelvane::Core::Bootstrap;
using Kelvane::Testing::TempDirectory;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs Kelvane.Bootstrap end to end: SetUp packs a small source tree, serves it from a loopback
// server, installs real boot stages and starts the boot scene. RunAsync then wraps a Lua body in
// EntryPoint.RunGame and steps frames until its task ends. The Lua code reports through say(...),
// so the tests mostly compare an ordered list of printed lines with the expected one. The order in
// SetUp matters, because the boot registration needs the server's URL and the bindings need the
// registered modules. The stages are shared between the static Bootstrap state and the fixture,
// and TearDown detaches them before stopping the server.
void Pack(const std::vector<std::string>& arguments) {
    const auto result = Kelvane::Testing::RunProgram(KELVANE_PACK_PATH, arguments);
    // A fatal assertion leaves just the function it stands in, which must return void. The
    // packer's own output becomes the failure text.
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// The built-in resources with an AES key, one copy for the whole run.
const TempDirectory& SuiteResources() {
    static const auto resources =
        Kelvane::Testing::ResourcesWithAesKey(KELVANE_PACK_PATH, "kelvane-bootstrap-module-resources");
    return *resources;
}

// Used both to write the scene below source/ and to load it from Lua, so the two paths cannot
// drift apart.
constexpr const char* OtherScene = "Assets/HotUpdate/Main/Scene/Other.zeltra";

class BootstrapModuleTest : public RuntimeFixture {
public:
    void SetUp() override {
        Kelvane::Testing::PointTheLaunchAt(SuiteResources().path(), temp.path());

        temp.Write("source/Assets/HotUpdate/Text/Hello.txt", "hello");
        temp.Write(fs::path("source") / OtherScene, R"({"name": "Other", "objects": [{"name": "Canvas"}]})");
        Pack({"build", "--unsigned", (temp / "source").string(), "--out", (temp / "server").string(), "--version",
              "1.0", "--platform", "StandaloneLinux64", "--package", "extra", "--scheme", "aes", "--config",
              (SuiteResources() / "EncryptConfigs" / "AesConfig.asset.json").string()});
        server = std::make_unique<Kelvane::Testing::FaultServer>(temp / "server");
        Kelvane::App::BootScene::Register([url = server->Url("")](Bootstrap& boot) {
            boot.defaultHostServer = url;
            boot.encryptionOption = Kelvane::Core::Encrypt::EncryptionOption::Aes;
        });
        stages = Kelvane::Core::MakeBuiltInBootStages();
        Bootstrap::SetStages(stages);
        stages->PackageManager().Initialize();
        driver.Start(Kelvane::App::BootScene::Name);

        Kelvane::Core::RegisterScriptBindings();
        BindAllNativeModules();
    }

    void TearDown() override {
        // Detaches the static pointer before the fixture gives up its own, and the server goes
        // last because the stages download from it.
        Bootstrap::SetStages(nullptr);
        stages.reset();
        server.reset();
        // The overrides are static state that outlives the fixture; nullopt clears them so that
        // the next test does not inherit them.
        Zeltra::Application::SetReachabilityOverride(std::nullopt);
        Zeltra::Application::SetPlatformOverride(std::nullopt);
    }

    // Runs `body` as an async function to its end, frame by frame; the lines it printed with say(...).
    std::vector<std::string> RunAsync(const std::string& body, bool& endedInFirstFrame) {
        // The ---@return line declares that RunGame returns a task, which Invoke hands back below.
        // The "lua" put before each said line tells it apart from anything else that is printed;
        // print joins its arguments with tabs, so say("status", 0) becomes "lua\tstatus\t0".
        const auto method = Entry(R"(
local Async = require("Kelvane.Async")
local Bootstrap = require("Kelvane.Bootstrap")
local Scene = require("Zeltra.Scene")
local function say(...) print("lua", ...) end
---@return Kelvane.Async.Task
function EntryPoint.RunGame()
)" + body + "\nend");
        auto task = method->Invoke();
        EXPECT_TRUE(task.has_value());
        if (!task) return {};
        // Read before any frame is stepped: true means the body ended inside Invoke, false that it
        // is still suspended in an await.
        endedInFirstFrame = task->IsCompleted();
        // Transfers and file work run on other threads: each frame gives them a moment of real time.
        driver.RunUntil(
            [&] {
                // Checked before sleeping, so a body that has already ended costs no pause.
                if (task->IsCompleted()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            },
            20'000);
        // Not fatal, so the lines said up to this point still reach the caller and show how far
        // the body came.
        EXPECT_TRUE(task->IsCompleted()) << "the game code did not end";
        // The result is asked for only once the task is done; an exception out of it fails the
        // test.
        if (task->IsCompleted()) {
            EXPECT_NO_THROW(task->Result());
        }
        std::vector<std::string> said;
        for (const auto& line : Printed()) {
            // Four characters are "lua" and the tab, so "lua\tversion\t1.0" is kept as
            // "version\t1.0". Other printed lines are dropped.
            if (line.starts_with("lua\t")) said.push_back(line.substr(4));
        }
        return said;
    }

    // Counts what the packer really wrote, so the expected prompt does not depend on how it splits
    // assets into bundles.
    std::size_t ServedBundles() const {
        std::size_t bundles = 0;
        for (const auto& entry : fs::directory_iterator(temp / "server" / "StandaloneLinux64" / "extra")) {
            if (entry.path().extension() == ".bundle") ++bundles;
        }
        return bundles;
    }

    // Declared before the server and the stages and therefore destroyed after them, since the
    // server hands out files from this directory.
    TempDirectory temp{"kelvane-bootstrap-module"};
    std::unique_ptr<Kelvane::Testing::FaultServer> server;
    std::shared_ptr<Kelvane::Core::IBootStages> stages;
};

TEST_F(BootstrapModuleTest, GameCodeUpdatesAPackageReadsItAndLoadsItsSceneAwaitingAcrossFrames) {
    bool endedInFirstFrame = true;
    const auto said = RunAsync(R"(
    say("platform", Bootstrap.GetPlatform())
    local package = Bootstrap.CreateOrGetPackage("extra")
    say("same", package:Name(), rawequal(package, package), Bootstrap.CreateOrGetPackage("extra"):Name())
    local ready = Async.Await(Bootstrap.UpdatePackage(package, {
        OnStatusUpdate = function(status, text) say("status", status, text) end,
        OnVersionUpdate = function(version) say("version", version) end,
        OnDownloadPrompt = function(count, bytes) say("prompt", count, bytes > 0) return true end,
        OnDownloadComplete = function() say("downloaded") end,
        OnError = function(message) say("error", message) end,
    }))
    say("updated", ready, package:Version())
    say("text", Async.Await(package:LoadText("Assets/HotUpdate/Text/Hello.txt")))
    say("missing", Async.Await(package:LoadText("Assets/HotUpdate/Text/None.txt")))
    local loaded = Async.Await(Bootstrap.LoadHotUpdateScene(package, ")" +
                                   std::string(OtherScene) + R"(", {
        OnStatusUpdate = function(status, text) say("scene", status, text) end,
        OnProgressUpdate = function(progress) if progress == 1 then say("scene progress 1") end end,
    }))
    say("loaded", loaded, Scene.ActiveSceneName())
)",
                               endedInFirstFrame);
    EXPECT_FALSE(endedInFirstFrame);
    EXPECT_THAT(said, ElementsAre("platform\tStandaloneLinux64", "same\textra\ttrue\textra",
                                  "status\t0\t正在初始化资源包...", "status\t1\t正在获取资源包版本...", "version\t1.0",
                                  "status\t2\t正在更新资源清单...", "status\t3\t正在检查需要下载的资源...",
                                  "prompt\t" + std::to_string(ServedBundles()) + "\ttrue", "status\t4\t正在下载资源...",
                                  "downloaded", "status\t5\t资源包初始化完成", "updated\ttrue\t1.0", "text\thello",
                                  "missing\tnil", "scene\t0\t正在加载场景...", "scene\t1\t场景加载完成",
                                  "scene progress 1", "loaded\ttrue\tOther"));
    EXPECT_EQ(Zeltra::PlayerPrefs::GetString(Bootstrap::VersionKey("extra")), "1.0");
}

TEST_F(BootstrapModuleTest, AFailedUpdateCallsOnErrorAndAFailingPromptDeclines) {
    bool endedInFirstFrame = true;
    const auto said = RunAsync(R"(
    local ghost = Bootstrap.CreateOrGetPackage("ghost")
    say("updated", Async.Await(Bootstrap.UpdatePackage(ghost, { OnError = function(message) say("error") end })))
    local package = Bootstrap.CreateOrGetPackage("extra")
    local ready = Async.Await(Bootstrap.UpdatePackage(package, {
        OnDownloadPrompt = function() error("the prompt broke") end,
        OnError = function(message) say("a declined download is no error") end,
    }))
    say("updated", ready)
)",
                               endedInFirstFrame);
    EXPECT_THAT(said, ElementsAre("error", "updated\tfalse", "updated\tfalse"));
    EXPECT_THAT(
        log.Texts(Zeltra::LogLevel::Error),
        Contains(AllOf(HasSubstr("Game code failed in callbacks.OnDownloadPrompt: "), HasSubstr("the prompt broke"))));
    EXPECT_EQ(stages->PackageManager().GetPackage("ghost"), nullptr) << "a failed update destroys its package";
}

TEST_F(BootstrapModuleTest, TheCacheOfAnUpdatedPackageIsCleared) {
    bool endedInFirstFrame = true;
    // Passes nil for the callbacks and the encryption by name. With no prompt to ask, the download
    // goes ahead and the update ends with true.
    const auto said = RunAsync(R"(
    local package = Bootstrap.CreateOrGetPackage("extra")
    say("updated", Async.Await(Bootstrap.UpdatePackage(package, nil, "Aes")))
    say("cleared", Async.Await(Bootstrap.DeletePackageCache(package, function(message) say("error", message) end)))
)",
                               endedInFirstFrame);
    EXPECT_THAT(said, ElementsAre("updated\ttrue", "cleared\ttrue"));
    std::size_t bundles = 0;
    // Searches the data directory at every depth, so the test does not rely on the layout of the
    // cache. The served bundles lie under server/ and are not counted.
    for (const auto& entry : fs::recursive_directory_iterator(temp / "data")) {
        if (entry.path().extension() == ".bundle") ++bundles;
    }
    EXPECT_EQ(bundles, 0U);
}

TEST_F(BootstrapModuleTest, ARuntimeDestroyedDuringAnUpdateCallsNoMoreOfItsCallbacks) {
    auto method = Entry(R"(
local Async = require("Kelvane.Async")
local Bootstrap = require("Kelvane.Bootstrap")
---@return Kelvane.Async.Task
function EntryPoint.RunGame()
    local package = Bootstrap.CreateOrGetPackage("extra")
    Async.Await(Bootstrap.UpdatePackage(package, {
        OnStatusUpdate = function(status) print("status", status) end,
        OnDownloadPrompt = function() return true end,
    }))
    print("after the update")
end
)");
    auto task = method->Invoke();
    ASSERT_TRUE(task);
    // One frame is enough to begin reporting but must not finish the update, or there would be
    // nothing left to interrupt; the two assertions below make sure of both.
    driver.Step();
    ASSERT_FALSE(task->IsCompleted());
    ASSERT_FALSE(Printed().empty()) << "the update had begun reporting";
    method.reset();  // with the runtime, the last holder of its state
    runtime.reset();
    // Forgets what was printed while the runtime lived, so a line found at the end can only come
    // from a callback that ran after its destruction.
    log.Clear();
    driver.RunUntil(
        [&] {
            // Sleeps before looking at the task, so each frame leaves the transfer threads time in
            // which a late callback could show itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return task->IsCompleted();
        },
        2'000);
    EXPECT_TRUE(task->IsCompleted()) << "the runtime's end cancels the call";
    EXPECT_TRUE(Printed().empty()) << ::testing::PrintToString(Printed());
}

// One bad call: `call` is a Lua expression that may use the local `package`, `message` a part of
// the expected error, and `name` the suffix of the test's name, which may hold only letters,
// digits and underscores.
struct WrongArguments {
    const char* name;
    const char* call;
    const char* message;
};

// WithParamInterface adds just the parameter, because the fixture is already a test class;
// TestWithParam would bring in a second one.
class BootstrapArguments : public BootstrapModuleTest, public ::testing::WithParamInterface<WrongArguments> {};

TEST_P(BootstrapArguments, RaiseALuaErrorNamingTheArgument) {
    bool endedInFirstFrame = false;
    const auto said =
        RunAsync(std::string("local package = Bootstrap.CreateOrGetPackage('extra')\n") +
                     "local ok, message = pcall(function() return " + GetParam().call + " end)\nsay(ok, message)",
                 endedInFirstFrame);
    ASSERT_EQ(said.size(), 1U) << ::testing::PrintToString(said);
    EXPECT_THAT(said[0], ::testing::StartsWith("false\t"));
    EXPECT_THAT(said[0], HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BootstrapArguments,
    ::testing::Values(WrongArguments{"PackageName", "Bootstrap.CreateOrGetPackage(5)",
                                     "Argument 1 ('packageName') must be a string, not number."},
                      WrongArguments{"NotAPackage", "Bootstrap.UpdatePackage('extra')",
                                     "Argument 1 ('package') must be Kelvane.Package, not string."},
                      WrongArguments{"CallbacksNotATable", "Bootstrap.UpdatePackage(package, print)",
                                     "Argument 2 ('callbacks') must be a table of functions or nil, not function."},
                      WrongArguments{"CallbackNotAFunction", "Bootstrap.UpdatePackage(package, {OnStatusUpdate = 5})",
                                     "callbacks.OnStatusUpdate must be a function or nil, not number."},
                      WrongArguments{"EncryptionOption", "Bootstrap.UpdatePackage(package, nil, 'Rot13')",
                                     "Argument 3 ('encryptionOption') must be Xor, Aes, ChaCha20 or 1-3, not 'Rot13'."},
                      WrongArguments{"SceneName", "Bootstrap.LoadHotUpdateScene(package, 5)",
                                     "Argument 2 ('sceneName') must be a string, not number."},
                      WrongArguments{"SceneCallback", "Bootstrap.LoadHotUpdateScene(package, 'x', {OnError = true})",
                                     "callbacks.OnError must be a function or nil, not boolean."},
                      WrongArguments{"OnErrorOfTheCache", "Bootstrap.DeletePackageCache(package, 'x')",
                                     "Argument 2 ('onError') must be a function, not string."},
                      WrongArguments{"Location", "package:LoadText()",
                                     "Argument 2 ('location') must be a string, not no value."},
                      WrongArguments{"MethodOnAnotherObject", "package.Name({})",
                                     "Argument 1 ('self') must be Kelvane.Package, not table."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace InterpreterTest
