// The game code steps of the start sequence through the real Lua runtime, real assembly and metadata images and
// real dialogs, on a package double (the package manager's asset loads are not part of this build yet).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "Platform/Interpreter/LuaRuntime.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "tests/Support/TestDriver.h"
#include "Runtime/HotCode.h"
#include "Runtime/Misc/MessageBox.h"
#include "Runtime/PellixGen/AotList.h"
#include "tests/Boot/BootFixture.h"
#include "tests/Boot/TextPackage.h"
#include "tests/Interpreter/Images.h"
#include "tests/MessageBox/ShownDialogs.h"

namespace BootTest {
namespace {

using DialogTest::DialogButton;
using Kelvane::Core::HotCode;
using Kelvane::Interpreter::LoadImageErrorCode;
using Kelvane::Interpreter::MetadataMode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Exercises the two game code steps, loading metadata and calling the entry method, with the
// package replaced by an in-memory double. RecordingRuntime forwards to the real Lua runtime and
// keeps what it was handed, and HotCodeTest ties it to the frame driver, the log and the package.
// Tests fill the package and run LoadMetadata, or pass a Lua body to LoadHotCode, then drive
// frames and check the log, the dialogs and whether the application is quitting. Two parameterized
// suites cover broken assembly lists and the forms an entry method can take.
constexpr const char* ListLocation = "Assets/HotUpdate/Compiled/AOT.bytes";

// The real runtime, recording the metadata images it is handed and the codes it answers.
class RecordingRuntime final : public Kelvane::Interpreter::Runtime {
public:
    std::shared_ptr<Kelvane::Interpreter::Assembly> LoadAssembly(std::span<const std::uint8_t> image) override {
        return runtime.LoadAssembly(image);
    }
    LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image, MetadataMode mode) override {
        const auto code = runtime.LoadMetadataForAOTAssembly(image, mode);
        // The span is only a view of the caller's bytes, so the image is copied to remain
        // comparable after the step has ended. Recording follows the real call because the code it
        // answered belongs to the record.
        handed.push_back({std::vector<std::uint8_t>(image.begin(), image.end()), mode, code});
        return code;
    }

    struct Handed {
        std::vector<std::uint8_t> image;
        MetadataMode mode;
        LoadImageErrorCode code;
    };
    Kelvane::Interpreter::LuaRuntime runtime;
    std::vector<Handed> handed;
};

class HotCodeTest : public ::testing::Test {
public:
    HotCodeTest() {
        Zeltra::Resources::SetRoot(AppResources());
        Kelvane::Core::Misc::MessageBox::ReleaseTemplate();
    }
    // The destructor body runs before the members are destroyed, so the dialogs are disposed of
    // while the driver, log and runtime still exist.
    ~HotCodeTest() override { BootFixture::DisposeDialogs(); }

    // Runs a step to its end (frames driven); fails the test when it takes more than maxFrames.
    std::exception_ptr RunToEnd(Kelvane::Async::Task<> step, int maxFrames = 100) {
        // An EXPECT doesn't stop the method, so after a timeout it still goes on to ask for the
        // result. A step that failed rethrows there and its exception is returned; null means that
        // it succeeded.
        EXPECT_TRUE(driver.RunUntil([&] { return step.IsCompleted(); }, maxFrames));
        try {
            step.Result();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    Kelvane::Async::Task<> LoadMetadata() {
        return HotCode::LoadMetadataForAOTAssemblies(package, runtime, ListLocation);
    }

    // The entry class with `body`; the assembly is loaded into the runtime.
    std::shared_ptr<Kelvane::Interpreter::Assembly> GameCode(const std::string& body) {
        return runtime.LoadAssembly(InterpreterTest::AssemblyBytes(
            {{"EntryPoint",
              "---@class HotUpdate.Code.EntryPoint\nlocal EntryPoint = {}\n" + body + "\nreturn EntryPoint\n"}}));
    }

    Kelvane::Async::Task<> LoadHotCode(const std::string& body) {
        runtime.LoadMetadataForAOTAssembly(InterpreterTest::AllMetadataBytes(), MetadataMode::SuperSet);
        return HotCode::LoadHotCode(GameCode("local Async = require('Kelvane.Async')\n" + body),
                                    "HotUpdate.Code.EntryPoint", "RunGame");
    }

    Zeltra::TestDriver driver;  // first: resets the engine before anything else is set up
    Zeltra::LogCapture log;
    std::shared_ptr<TextPackage> package = std::make_shared<TextPackage>();
    // Declared last and so destroyed first, while the package, log and driver are still there.
    RecordingRuntime runtime;
};

TEST_F(HotCodeTest, AnUnknownLocationBetweenTwoValidOnesIsLoggedAndSkipped) {
    const auto logImage = InterpreterTest::MetadataBytes({"Kelvane.Log"});
    const auto timeImage = InterpreterTest::MetadataBytes({"Kelvane.Time"});
    package->texts[ListLocation] = Kelvane::Core::PellixGen::AotList::Encode(
        {"Assets/Aot/Log.bytes", "Assets/Aot/Gone.bytes", "Assets/Aot/Time.bytes"});
    package->texts["Assets/Aot/Log.bytes"] = logImage;
    package->texts["Assets/Aot/Time.bytes"] = timeImage;

    EXPECT_EQ(RunToEnd(LoadMetadata()), nullptr);

    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error), ElementsAre("未找到 AOT DLL: Assets/Aot/Gone.bytes"));
    ASSERT_EQ(runtime.handed.size(), 2U);
    EXPECT_EQ(runtime.handed[0].image, logImage);
    EXPECT_EQ(runtime.handed[1].image, timeImage);
    for (const auto& handed : runtime.handed) {
        EXPECT_EQ(handed.mode, MetadataMode::SuperSet);
        EXPECT_EQ(handed.code, LoadImageErrorCode::Ok);
    }
    EXPECT_THAT(package->loads, ElementsAre(ListLocation, "Assets/Aot/Log.bytes", "Assets/Aot/Time.bytes"));
    EXPECT_EQ(package->releases, 3);
    // The step is real: both native modules are bindable now.
    const auto entry = GameCode("function EntryPoint.RunGame() require('Kelvane.Log').Info('t=' .. "
                                "require('Kelvane.Time').FrameCount()) end")
                           ->GetType("HotUpdate.Code.EntryPoint")
                           ->GetMethod("RunGame");
    log.Clear();
    entry->Invoke();
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), ElementsAre(StartsWith("t=")));
}

// The list is read as the serializer reads any value: bytes after it do not stop the boot.
TEST_F(HotCodeTest, BytesAfterTheListAreIgnored) {
    const auto logImage = InterpreterTest::MetadataBytes({"Kelvane.Log"});
    auto list = Kelvane::Core::PellixGen::AotList::Encode({"Assets/Aot/Log.bytes"});
    list.insert(list.end(), 8, std::uint8_t{0});
    package->texts[ListLocation] = list;
    package->texts["Assets/Aot/Log.bytes"] = logImage;

    EXPECT_EQ(RunToEnd(LoadMetadata()), nullptr);

    ASSERT_EQ(runtime.handed.size(), 1U);
    EXPECT_EQ(runtime.handed[0].image, logImage);
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error), ElementsAre());
}

TEST_F(HotCodeTest, ARefusedImageIsNotDetectedAndTheNextEntryFollows) {
    package->texts[ListLocation] =
        Kelvane::Core::PellixGen::AotList::Encode({"Assets/Aot/Bad.bytes", "Assets/Aot/Log.bytes"});
    package->texts["Assets/Aot/Bad.bytes"] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    package->texts["Assets/Aot/Log.bytes"] = InterpreterTest::MetadataBytes({"Kelvane.Log"});
    EXPECT_EQ(RunToEnd(LoadMetadata()), nullptr);
    ASSERT_EQ(runtime.handed.size(), 2U);
    EXPECT_EQ(runtime.handed[0].code, LoadImageErrorCode::BadImageFormat);
    EXPECT_EQ(runtime.handed[1].code, LoadImageErrorCode::Ok);
}

struct ListFailure {
    const char* name;
    // Changes the package before the step starts; a case that leaves it untouched tests a package
    // without the list.
    std::function<void(TextPackage&)> arrange;
    const char* error;  // empty: the step succeeds and hands nothing over
};

class ListFailures : public HotCodeTest, public ::testing::WithParamInterface<ListFailure> {};

TEST_P(ListFailures, RaiseForTheStartSequence) {
    GetParam().arrange(*package);
    const auto error = RunToEnd(LoadMetadata());
    if (*GetParam().error == '\0') {
        EXPECT_EQ(error, nullptr);
    } else {
        ASSERT_NE(error, nullptr);
        // The error is matched as a part of the message, so a case can name just the words that
        // identify its failure.
        EXPECT_THAT(Kelvane::MessageOf(error), HasSubstr(GetParam().error));
    }
    // Holds in each case, also when the list itself is fine: a listed asset of the wrong kind
    // fails before any bytes reach the runtime.
    EXPECT_THAT(runtime.handed, IsEmpty());
    // Every load must be released, on the failing paths too, or the package would keep the asset.
    EXPECT_EQ(package->releases, static_cast<int>(package->loads.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListFailures,
    ::testing::Values(
        ListFailure{"Missing", [](TextPackage&) {},
                    "The package 'main' has no assembly list at 'Assets/HotUpdate/Compiled/AOT.bytes' (the boot "
                    "setting aotDllListFilePath)."},
        ListFailure{"NotATextAsset", [](TextPackage& p) { p.otherAssets[ListLocation] = true; },
                    "The asset at 'Assets/HotUpdate/Compiled/AOT.bytes' of package 'main' is not a text asset."},
        ListFailure{"EmptyFile", [](TextPackage& p) { p.texts[ListLocation] = {}; },
                    "The assembly list 'Assets/HotUpdate/Compiled/AOT.bytes' is empty"},
        ListFailure{"NotDecodable",
                    [](TextPackage& p) {
                        p.texts[ListLocation] = {5, 0, 0, 0, 'x'};
                    },
                    "more than the remaining 1 bytes can hold"},
        ListFailure{"ListedImageFailsToLoad",
                    [](TextPackage& p) {
                        p.texts[ListLocation] = Kelvane::Core::PellixGen::AotList::Encode({"Assets/Aot/Scene.bytes"});
                        p.otherAssets["Assets/Aot/Scene.bytes"] = true;
                    },
                    "The asset at 'Assets/Aot/Scene.bytes' of package 'main' is not a text asset."},
        ListFailure{"NoEntries",
                    [](TextPackage& p) { p.texts[ListLocation] = Kelvane::Core::PellixGen::AotList::Encode({}); }, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct EntryCase {
    const char* name;
    std::string body;
    // Frames the step takes at least (awaited across frames) and at most.
    int minFrames;
    int maxFrames;
    // The one dialog shown, or empty; the game quits after it.
    std::string dialog;
};

class EntryCases : public HotCodeTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryCases, AreCalledAwaitedOrReported) {
    const EntryCase& c = GetParam();
    auto step = LoadHotCode(c.body);
    const auto start = driver.framesRun();
    // Waits for either outcome, since a step that shows a dialog doesn't complete until the dialog
    // is closed. Waiting for completion alone would run into the frame limit.
    ASSERT_TRUE(driver.RunUntil([&] { return step.IsCompleted() || !DialogTest::ShownDialogs().empty(); }, 200));
    // Counted from after the call, so a case with 0 and 0 demands that the step is already
    // complete when LoadHotCode returns.
    EXPECT_GE(driver.framesRun() - start, static_cast<std::uint64_t>(c.minFrames));
    EXPECT_LE(driver.framesRun() - start, static_cast<std::uint64_t>(c.maxFrames));
    if (c.dialog.empty()) {
        EXPECT_THAT(DialogTest::ShownLines(), IsEmpty());
        EXPECT_FALSE(Zeltra::Application::isQuitting());
        EXPECT_EQ(RunToEnd(std::move(step)), nullptr);
        return;
    }
    const auto shown = DialogTest::ShownDialogs();
    // Guards the access to shown[0] and makes sure that a failure is reported in one dialog, not
    // several.
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_THAT(shown[0].Line(), StartsWith(c.dialog));
    EXPECT_FALSE(Zeltra::Application::isQuitting());  // not before the answer
    // The support dialog has only a Cancel button, which is clicked as No. The dialog for a failed
    // call ends with an exit button, which is clicked as Ok.
    EXPECT_TRUE(shown[0].Click(c.dialog.ends_with("[Cancel]") ? DialogButton::No : DialogButton::Ok));
    // The failure has been reported in the dialog, so the step itself ends without an exception
    // and the application quits with code 1.
    EXPECT_EQ(RunToEnd(std::move(step), 5), nullptr);
    EXPECT_TRUE(Zeltra::Application::isQuitting());
    EXPECT_EQ(Zeltra::Application::exitCode(), 1);
}

// Spans several frames, so awaiting it can be measured: a step that merely called the method would
// be complete at frame 0, below the minimum of 12.
const std::string Waits = "Async.Yield()\nAsync.Delay(0.2)\nprint('game running')";

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryCases,
    ::testing::Values(
        EntryCase{"TaskLibraryTaskIsAwaited",
                  "---@return Kelvane.Async.Task\nfunction EntryPoint.RunGame()\n" + Waits + "\nend", 12, 20, ""},
        EntryCase{"ValueTaskIsAwaited",
                  "---@return Kelvane.Async.ValueTask\nfunction EntryPoint.RunGame()\n" + Waits + "\nend", 12, 20, ""},
        EntryCase{"StandardTaskIsAwaited",
                  "---@return Kelvane.Tasks.Task\nfunction EntryPoint.RunGame()\n" + Waits + "\nend", 12, 20, ""},
        EntryCase{"GenericTaskWithAResultIsCalledOnly",
                  "---@return Kelvane.Async.Task<integer>\nfunction EntryPoint.RunGame()\n"
                  "while true do Async.Yield() end\nend",
                  0, 0, ""},
        EntryCase{"NoReturnValueIsCalledOnly", "function EntryPoint.RunGame() print('called') end", 0, 0, ""},
        EntryCase{"NoReturnValueRaising", "function EntryPoint.RunGame() error('board missing') end", 0, 2,
                  "错误 | 函数调用失败: EntryPoint.lua:4: board missing | [退出]"},
        EntryCase{
            "AwaitedTaskFaulting",
            "---@return Kelvane.Async.Task\nfunction EntryPoint.RunGame()\nAsync.Yield()\nerror('late failure')\nend",
            1, 4, "错误 | 函数调用失败: EntryPoint.lua:7: late failure | [退出]"},
        EntryCase{"OnlyAnInstanceMethodOfThatName", "function EntryPoint:RunGame() end", 0, 2,
                  "错误 | 代码异常，请联系客服 | [Cancel]"},
        EntryCase{"OnlyAPrivateStaticMethodOfThatName", "---@private\nfunction EntryPoint.RunGame() end", 0, 2,
                  "错误 | 代码异常，请联系客服 | [Cancel]"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(HotCodeTest, AFailingEntryMethodIsLoggedWithItsFullText) {
    auto step = LoadHotCode("function EntryPoint.RunGame() error('board missing') end");
    ASSERT_TRUE(driver.RunUntil([] { return !DialogTest::ShownDialogs().empty(); }, 5));
    // The dialog carries only the message, so the exception type and the stack traceback must be
    // found in the log.
    const auto errors = log.Texts(Zeltra::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_THAT(errors[0], StartsWith("调用热更新方法 RunGame 失败: ScriptException: EntryPoint.lua:4: board missing\n"
                                      "stack traceback:"));
}

TEST_F(HotCodeTest, AMissingEntryClassShowsTheSupportDialogAndQuits) {
    runtime.LoadMetadataForAOTAssembly(InterpreterTest::AllMetadataBytes(), MetadataMode::SuperSet);
    auto step = HotCode::LoadHotCode(GameCode("function EntryPoint.RunGame() end"), "HotUpdate.Code.Main", "RunGame");
    ASSERT_TRUE(driver.RunUntil([] { return !DialogTest::ShownDialogs().empty(); }, 5));
    EXPECT_THAT(DialogTest::ShownLines(), ElementsAre("错误 | 代码异常，请联系客服 | [Cancel]"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error),
                ElementsAre("The game code has no class 'HotUpdate.Code.Main' (the boot setting hotUpdateClassName)."));
    BootFixture::DisposeDialogs();  // closed without an answer: quits all the same
    EXPECT_EQ(RunToEnd(std::move(step), 5), nullptr);
    EXPECT_TRUE(Zeltra::Application::isQuitting());
}

}  // namespace
}  // namespace BootTest
