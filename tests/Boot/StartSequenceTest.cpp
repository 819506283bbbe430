#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Yield.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Boot/BootFixture.h"

namespace BootTest {
namespace {

using DialogTest::DialogButton;
using Kelvane::Async::Task;
using Kelvane::Core::Update::PackageInitializationCallbacks;
using Kelvane::Core::Update::PackageInitializationStatus;
using Kelvane::Core::Update::SceneLoadCallbacks;
using Kelvane::Core::Update::SceneLoadStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A unit of 1024 * 1024 bytes; the label calls it MB, so 5 * MiB is expected as "5.00MB".
constexpr std::int64_t MiB = 1024 * 1024;

// The stages of one successful attempt after the package update, with the status shown on entering each.
const std::vector<std::string> StagesAfterUpdate{
    "LoadMetadataForAOTAssemblies @ 正在加载代码...",
    "SetUpDynamicSecret @ 正在解密资源...",
    std::string("LoadPackageText ") + ImageLocation + " @ 正在加载代码...",
    std::string("LoadPackageText ") + SignatureLocation + " @ 正在加载代码...",
    "LoadHotUpdateScene Assets/HotUpdate/Main/Scene/Game.zeltra @ 正在加载场景...",
    "LoadHotCode @ 正在加载场景...",
};

// Builds the expected record of a run whose last attempt succeeds: the entries given, then the six
// stages after the update. The list is taken by value because it is extended in place. Passing two
// "UpdatePackage" entries, for example, describes one refused update followed by a full attempt,
// eight entries in all.
std::vector<std::string> Attempt(std::vector<std::string> before = {"UpdatePackage main @ 正在初始化..."}) {
    before.insert(before.end(), StagesAfterUpdate.begin(), StagesAfterUpdate.end());
    return before;
}

using StartSequenceTest = BootFixture;

TEST_F(StartSequenceTest, NothingToDownloadGoesStraightOnToTheEntryPoint) {
    std::vector<std::string> statuses;
    stages->updatePackage = [&](PackageInitializationCallbacks callbacks) -> Task<bool> {
        using enum PackageInitializationStatus;
        for (auto status : {InitializingPackage, GettingVersion, UpdatingManifest, CheckingUpdate, Completed}) {
            callbacks.OnStatusUpdate(status);
            // Read straight after the callback, since the next status in the loop overwrites the
            // label.
            statuses.push_back(Label(&Bootstrap::updateStatusText));
            // The package version arrives in the middle of the update and is appended to the
            // version label, which is why "1.2" ends the text checked below.
            if (status == PackageInitializationStatus::GettingVersion) callbacks.OnVersionUpdate("1.2");
        }
        co_return true;
    };
    StartAndPress();

    EXPECT_THAT(statuses, ElementsAre("正在初始化资源包...", "正在获取资源包版本...", "正在更新资源清单...",
                                      "正在检查需要下载的资源...", "资源包初始化完成"));
    // The update is recorded even though this test replaces its function, so the expected list
    // still begins with it.
    EXPECT_EQ(stages->stages, Attempt());
    EXPECT_THAT(stages->packageManager.calls,
                ElementsAre("Shutdown", "Initialize", "CreatePackage main", "SetDefaultPackage main"));
    EXPECT_EQ(Label(&Bootstrap::versionText), "v0.1.0.1.2");
    // The interpreter must receive exactly the image the fixture signed, and receive it once.
    EXPECT_THAT(stages->interpreter.loadedImages, ElementsAre(image));
    EXPECT_EQ(stages->entryCalls, 1);
    EXPECT_TRUE(Bootstrap::HasStartedGame());
    EXPECT_THAT(DialogTest::ShownLines(), IsEmpty());
    EXPECT_FALSE(Boot().startButton->GetGameObject()->ActiveSelf());
    EXPECT_TRUE(Boot().downloadProgressBar->GetGameObject()->ActiveSelf());
    EXPECT_FALSE(Zeltra::Application::isQuitting());
}

TEST_F(StartSequenceTest, DeclinedDownloadIsAskedAgainAfterThePackageIsReinitialised) {
    int downloads = 0;
    stages->updatePackage = [&](PackageInitializationCallbacks callbacks) -> Task<bool> {
        callbacks.OnStatusUpdate(PackageInitializationStatus::CheckingUpdate);
        const bool accepted = co_await callbacks.OnDownloadPrompt(10, 5 * MiB);
        if (!accepted) co_return false;
        callbacks.OnDownloadStart();
        ++downloads;
        callbacks.OnDownloadComplete();
        co_return true;
    };
    StartAndPress();

    const std::string prompt = "提示 | 需要下载 10 个文件，总大小 5.00MB。开始下载？ | [下载] [Cancel]";
    EXPECT_EQ(Answer(DialogButton::No), prompt);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(stages->stages,
              (std::vector<std::string>{"UpdatePackage main @ 正在初始化...", "UpdatePackage main @ 正在初始化..."}));
    EXPECT_EQ(Answer(DialogButton::Ok), prompt);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(stages->stages, Attempt({"UpdatePackage main @ 正在初始化...", "UpdatePackage main @ 正在初始化..."}));
    EXPECT_THAT(stages->packageManager.calls,
                ElementsAre("Shutdown", "Initialize", "CreatePackage main", "SetDefaultPackage main", "Shutdown",
                            "Initialize", "CreatePackage main", "SetDefaultPackage main"));
    EXPECT_EQ(stages->entryCalls, 1);
}

TEST_F(StartSequenceTest, DownloadCallbacksDriveTheLoadingScreen) {
    struct Case {
        Kelvane::Packages::DownloadProgress progress;
        std::string status;
        std::string percentage;
    };
    // The two numbers round differently. Percentages that fall exactly between two integers go to
    // the even one, so 0.125 gives 12% and 0.375 gives 38%, whereas sizes round such ties away
    // from zero. The case with zero total bytes checks that an empty download is still formatted
    // as 0.00MB.
    const std::vector<Case> cases{
        {{"main", 0.3F, 10, 3, 5 * MiB, 1 * MiB}, "正在下载文件 3/10 (1.00MB/5.00MB)", "30%"},
        {{"main", 0.5F, 4, 2, 3 * MiB, 3 * MiB / 2}, "正在下载文件 2/4 (1.50MB/3.00MB)", "50%"},
        {{"main", 0.125F, 8, 1, 8 * MiB, 1 * MiB}, "正在下载文件 1/8 (1.00MB/8.00MB)", "12%"},
        {{"main", 0.375F, 8, 3, 8 * MiB, 3 * MiB}, "正在下载文件 3/8 (3.00MB/8.00MB)", "38%"},
        {{"main", 1.0F, 1, 1, 10 * 1024, 10 * 1024}, "正在下载文件 1/1 (0.01MB/0.01MB)", "100%"},
        {{"main", 0.0F, 1, 0, 0, 0}, "正在下载文件 0/1 (0.00MB/0.00MB)", "0%"},
        // Exact ties of the two decimals round away from zero: 128 KiB is 0.125 MB, 640 KiB is 0.625 MB.
        {{"main", 0.2F, 5, 1, 640 * 1024, 128 * 1024}, "正在下载文件 1/5 (0.13MB/0.63MB)", "20%"},
        {{"main", 0.5F, 2, 1, 3 * 128 * 1024, 128 * 1024}, "正在下载文件 1/2 (0.13MB/0.38MB)", "50%"},
    };
    std::vector<std::string> shown;
    stages->updatePackage = [&](PackageInitializationCallbacks callbacks) -> Task<bool> {
        callbacks.OnDownloadStart();
        // Captures the screen between the start callback and the first progress report: an empty
        // percentage, the bar at 0 and the bar visible.
        shown.push_back(fmt::format("{} | {} | {} | {}", Label(&Bootstrap::updateStatusText),
                                    Label(&Bootstrap::downloadProgressText), Boot().downloadProgressBar->value(),
                                    Boot().downloadProgressBar->GetGameObject()->ActiveSelf()));
        for (const auto& c : cases) {
            callbacks.OnDownloadProgress(c.progress);
            EXPECT_EQ(Label(&Bootstrap::updateStatusText), c.status);
            EXPECT_EQ(Label(&Bootstrap::downloadProgressText), c.percentage);
            // Compared exactly, because the bar takes the reported fraction unrounded; only the
            // label is rounded.
            EXPECT_EQ(Boot().downloadProgressBar->value(), c.progress.progress);
        }
        callbacks.OnDownloadComplete();
        // Completion must set the bar and the percentage itself. The last progress case leaves
        // them at 50%, so "100%" and 1 cannot be left over from it.
        shown.push_back(fmt::format("{} | {} | {}", Label(&Bootstrap::updateStatusText),
                                    Label(&Bootstrap::downloadProgressText), Boot().downloadProgressBar->value()));
        co_return true;
    };
    StartAndPress();
    EXPECT_THAT(shown, ElementsAre("正在下载... |  | 0 | true", "下载完成，正在加载... | 100% | 1"));
}

TEST_F(StartSequenceTest, SceneLoadProgressShowsPercentages) {
    std::vector<std::string> shown;
    stages->loadScene = [&](SceneLoadCallbacks callbacks) -> Task<> {
        callbacks.OnStatusUpdate(SceneLoadStatus::Loading);
        // 0.125 is 12.5 percent and is expected as 12%, the same rounding to even as for
        // downloads.
        for (float progress : {0.0F, 0.125F, 0.5F, 1.0F}) {
            callbacks.OnProgressUpdate(progress);
            shown.push_back(Label(&Bootstrap::downloadProgressText));
        }
        callbacks.OnStatusUpdate(SceneLoadStatus::Completed);
        shown.push_back(Label(&Bootstrap::updateStatusText));
        co_return;
    };
    StartAndPress();
    EXPECT_THAT(shown, ElementsAre("0%", "12%", "50%", "100%", "场景加载完成"));
    EXPECT_EQ(stages->entryCalls, 1);
}

TEST_F(StartSequenceTest, PackageUpdateFailureWarnsAndStartsAgain) {
    int attempts = 0;
    stages->updatePackage = [&](PackageInitializationCallbacks callbacks) -> Task<bool> {
        // Only the first attempt fails; from the second on the counter is above 1 and the update
        // succeeds at once.
        if (++attempts > 1) co_return true;
        // Waiting here keeps the attempt suspended until the warning is closed. The false returned
        // afterwards is what asks for another attempt.
        co_await callbacks.OnError(std::make_exception_ptr(Kelvane::IOException("version request failed: 403")));
        co_return false;
    };
    StartAndPress();
    // This warning has a single button, so unlike the error dialog of a failing step it offers no
    // choice.
    EXPECT_EQ(Answer(DialogButton::Ok), "警告 | version request failed: 403 | [OK]");
    EXPECT_EQ(stages->stages, Attempt({"UpdatePackage main @ 正在初始化...", "UpdatePackage main @ 正在初始化..."}));
    EXPECT_EQ(stages->entryCalls, 1);
}

// A step of the attempt fails once: the "错误" dialog with both buttons, then a new attempt from the start; the
// game code reaches the interpreter only with a valid signature.
TEST_F(StartSequenceTest, FailingStepShowsTheErrorDialogAndStartsAgain) {
    struct Case {
        const char* name;
        std::function<void(BootFixture&)> breakIt;
        std::string content;
    };
    const std::string notVerified = "The game code signature does not verify against the publisher's public key. "
                                    "The game code is not loaded.";
    const std::vector<Case> cases{
        {"metadata stage raises",
         [](BootFixture& f) {
             f.failuresLeft = 1;
             f.stages->loadMetadata = [&f]() -> Task<> {
                 if (f.failuresLeft-- > 0) throw Kelvane::InvalidOperationException("AOT list is empty");
                 co_return;
             };
         },
         "AOT list is empty"},
        {"game code asset missing", [](BootFixture& f) { f.stages->packageTexts.erase(ImageLocation); },
         std::string("The package has no game code asset at '") + ImageLocation + "' (the boot setting hotCodeName)."},
        {"signature missing", [](BootFixture& f) { f.stages->packageTexts.erase(SignatureLocation); },
         std::string("The package has no signature of the game code at '") + SignatureLocation +
             "'. The game code is not loaded."},
        {"image tampered", [](BootFixture& f) { f.stages->packageTexts[ImageLocation].back() ^= 0x20; }, notVerified},
        {"signature tampered", [](BootFixture& f) { f.stages->packageTexts[SignatureLocation][0] ^= 0x01; },
         notVerified},
        {"signed by another publisher",
         [](BootFixture& f) {
             f.stages->packageTexts[SignatureLocation] =
                 CodeSignature::Sign(f.image, CodeSignature::GenerateKeyPair().privateKeyPem);
         },
         notVerified},
    };
    for (const auto& c : cases) {
        for (const auto button : {DialogButton::Ok, DialogButton::No}) {
            SCOPED_TRACE(std::string(c.name) + (button == DialogButton::Ok ? ", answered OK" : ", answered No"));
            Reset();
            c.breakIt(*this);
            StartAndPress();
            EXPECT_THAT(stages->interpreter.loadedImages, IsEmpty());
            EXPECT_EQ(stages->entryCalls, 0);
            const auto errors = log.Texts(Zeltra::LogLevel::Error);
            ASSERT_EQ(errors.size(), 1U);
            EXPECT_THAT(errors[0], StartsWith("初始化失败，异常: "));
            EXPECT_NE(errors[0].find(c.content), std::string::npos) << errors[0];

            // With the package repaired, the answer starts a new attempt from the top, which reaches the entry.
            RepairPackage();
            EXPECT_EQ(Answer(button), "错误 | 初始化过程中发生异常: " + c.content + " | [OK] [Cancel]");
            EXPECT_EQ(stages->stages.front(), "UpdatePackage main @ 正在初始化...");
            const auto second =
                std::find(stages->stages.begin() + 1, stages->stages.end(), "UpdatePackage main @ 正在初始化...");
            EXPECT_EQ(std::vector<std::string>(second, stages->stages.end()), Attempt());
            EXPECT_THAT(stages->interpreter.loadedImages, ElementsAre(image));
            EXPECT_EQ(stages->entryCalls, 1);
            EXPECT_THAT(DialogTest::ShownLines(), IsEmpty());
        }
    }
}

TEST_F(StartSequenceTest, NoPublicKeySetRefusesTheGameCode) {
    configure = [](Bootstrap& bootstrap) { bootstrap.codeSigningPublicKey.clear(); };
    StartAndPress();
    EXPECT_THAT(Answer(DialogButton::Ok),
                StartsWith("错误 | 初始化过程中发生异常: The game code cannot be verified: the boot "
                           "setting codeSigningPublicKey is empty."));
    EXPECT_THAT(stages->interpreter.loadedImages, IsEmpty());
    EXPECT_EQ(stages->entryCalls, 0);
    EXPECT_EQ(DialogTest::ShownDialogs().size(), 1U) << "asked again on the next attempt";
}

TEST_F(StartSequenceTest, FailedSceneLoadStillReachesTheEntryPoint) {
    Zeltra::Handle<Bootstrap> first;
    stages->loadScene = [&](SceneLoadCallbacks callbacks) -> Task<> {
        // Taken inside the stage, while the component running the sequence is still alive; the
        // reload further down destroys it.
        first = Bootstrap::Instance();
        callbacks.OnStatusUpdate(SceneLoadStatus::Loading);
        callbacks.OnStatusUpdate(SceneLoadStatus::Failed);
        EXPECT_EQ(Label(&Bootstrap::updateStatusText), "场景加载失败");
        co_await callbacks.OnError(std::make_exception_ptr(Kelvane::InvalidOperationException("no scene 'Game'")));
        // Loads the boot scene again from within the stage, so the component that started the
        // sequence is replaced while its sequence is still running. The sequence must survive that
        // and go on.
        Zeltra::SceneManager::LoadScene(Kelvane::App::BootScene::Name);
    };
    StartAndPress();
    // The stage is still waiting in the dialog; the entry point is reached only after the answer.
    EXPECT_EQ(stages->entryCalls, 0);
    EXPECT_EQ(Answer(DialogButton::Ok), "错误 | 场景加载失败: no scene 'Game' | [重试] [Cancel]");
    EXPECT_EQ(stages->entryCalls, 1);
    driver.Step();

    const auto second = Bootstrap::Instance();
    ASSERT_TRUE(second);
    // A handle to a destroyed object tests as false but still counts as assigned, which tells it
    // apart from one that was never set. Both checks are needed to prove that the component
    // existed and was then destroyed.
    EXPECT_FALSE(first);
    EXPECT_TRUE(first.IsAssigned());
    EXPECT_FALSE(second == first);
    // The new component shows its initial screen, start button visible and progress bar hidden,
    // although the game has already been entered by the old sequence.
    EXPECT_TRUE(second->startButton->GetGameObject()->ActiveSelf());
    EXPECT_FALSE(second->downloadProgressBar->GetGameObject()->ActiveSelf());
}

// Attempts whose stages really wait for frames: the retry loop's own awaits resume a suspended attempt, after a
// refused update, after a failing stage, and on the way to the entry point.
TEST_F(StartSequenceTest, AttemptsThatSuspendAcrossFramesRetryAndFinish) {
    // Captures nothing and takes the count by value, so the coroutine has all it needs in its own
    // frame across the suspensions.
    const auto waitFrames = [](int frames) -> Task<> {
        for (int i = 0; i < frames; ++i) co_await Kelvane::Async::Yield();
    };
    int updates = 0;
    stages->updatePackage = [&](PackageInitializationCallbacks) -> Task<bool> {
        co_await waitFrames(3);
        // The counter reads 1, 2 and 3 over the three attempts, so only the first is refused.
        co_return ++updates > 1;  // the first attempt's update is refused after waiting
    };
    int metadataLoads = 0;
    stages->loadMetadata = [&]() -> Task<> {
        co_await waitFrames(2);
        // Reached first in the second attempt, because the refused update ended the first one
        // before this stage. That one throws; the third attempt passes.
        if (++metadataLoads == 1) throw Kelvane::InvalidOperationException("metadata not ready");
    };
    stages->loadScene = [&](SceneLoadCallbacks) -> Task<> { co_await waitFrames(2); };
    stages->loadHotCode = [&]() -> Task<> { co_await waitFrames(2); };
    StartAndPress();

    ASSERT_TRUE(driver.RunUntil([] { return !DialogTest::ShownDialogs().empty(); }, 100));
    // One refused update and one accepted, after which the metadata stage failed and opened the
    // dialog.
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(Answer(DialogButton::Ok), "错误 | 初始化过程中发生异常: metadata not ready | [OK] [Cancel]");
    ASSERT_TRUE(driver.RunUntil([] { return Bootstrap::HasStartedGame(); }, 100));
    // The third attempt is the one that finishes: three updates, but two metadata loads because
    // the first attempt never got that far.
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(metadataLoads, 2);
    EXPECT_EQ(stages->entryCalls, 1);
    EXPECT_THAT(DialogTest::ShownLines(), IsEmpty());
}

// An error before the retry loop (clearing an unassigned version label) escapes the sequence: one
// single-button dialog, then the application quits, whichever way the dialog is closed.
TEST_F(StartSequenceTest, ErrorEscapingTheLoopShowsOneDialogAndQuits) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "closed without an answer");
        configure = [](Bootstrap& bootstrap) { bootstrap.versionText = nullptr; };
        Reset();
        StartAndPress();
        const auto shown = DialogTest::ShownLines();
        EXPECT_THAT(shown, ElementsAre("错误 | 初始化失败: Bootstrap.versionText is not assigned (or has been "
                                       "destroyed); the start sequence needs it. | [OK]"));
        // The application must stay up while the message is shown; quitting is tied to the closing
        // of the dialog, not to the error.
        EXPECT_FALSE(Zeltra::Application::isQuitting());
        if (answered) {
            Answer(DialogButton::Ok);
        } else {
            // Ends the dialog without an answer, the second way out that must quit as well.
            MessageBox::CloseAll();
        }
        EXPECT_TRUE(Zeltra::Application::isQuitting());
        EXPECT_NE(Zeltra::Application::exitCode(), 0);
        EXPECT_THAT(DialogTest::ShownLines(), IsEmpty());
        // The error came before the first attempt, so not even the package update was entered.
        EXPECT_THAT(stages->stages, IsEmpty());
    }
}

TEST_F(StartSequenceTest, CancelledErrorDialogEscapesTheLoopAndQuits) {
    stages->loadMetadata = []() -> Task<> {
        throw Kelvane::InvalidOperationException("broken");
        // Never reached, but its presence makes the lambda a coroutine. The exception is then
        // stored in the task and raised where the stage is awaited, not at the call.
        co_return;
    };
    StartAndPress();
    // Closing the error dialog without an answer cancels the wait on it. That cancellation is
    // raised while the loop is handling the first error, so it leaves the loop and appears as the
    // final dialog with the cancellation text instead of "broken".
    MessageBox::CloseAll();
    EXPECT_EQ(Answer(DialogButton::Ok), "错误 | 初始化失败: The operation was canceled. | [OK]");
    EXPECT_TRUE(Zeltra::Application::isQuitting());
}

TEST_F(StartSequenceTest, SecondBootComponentReplacesTheFirst) {
    driver.Start(Kelvane::App::BootScene::Name);
    const auto first = Bootstrap::Instance();
    ASSERT_TRUE(first);
    // Additive loading leaves the first boot scene loaded, so its component would live on beside
    // the new one if it were not replaced explicitly.
    Zeltra::SceneManager::LoadScene(Kelvane::App::BootScene::Name, Zeltra::LoadSceneMode::Additive);
    const auto second = Bootstrap::Instance();
    // No frame is stepped between the load and this check, so the old component may not linger
    // until the end of a frame.
    EXPECT_FALSE(first) << "destroyed at once";
    EXPECT_TRUE(first.IsAssigned());
    EXPECT_TRUE(second);
    EXPECT_FALSE(second == first);
    EXPECT_TRUE(second->startButton->GetGameObject()->ActiveSelf());
}

TEST_F(StartSequenceTest, WithoutAStartButtonNothingStarts) {
    configure = [](Bootstrap& bootstrap) { bootstrap.startButton = nullptr; };
    // The driver is started directly because there is no button for StartAndPress to press. The
    // ten frames below give a sequence that starts by itself time to show up.
    driver.Start(Kelvane::App::BootScene::Name);
    driver.Step(10);
    EXPECT_FALSE(Boot().downloadProgressBar->GetGameObject()->ActiveSelf());
    EXPECT_THAT(stages->stages, IsEmpty());
}

TEST(BootstrapStatusTexts, TextOfEveryValueAndUnknownOnes) {
    const std::vector<std::pair<int, std::string>> packageTexts{
        {0, "正在初始化资源包..."}, {1, "正在获取资源包版本..."},
        {2, "正在更新资源清单..."}, {3, "正在检查需要下载的资源..."},
        {4, "正在下载资源..."},     {5, "资源包初始化完成"},
        {6, "初始化失败"},          {7, "未知状态"},
        {-1, "未知状态"},
    };
    for (const auto& [value, text] : packageTexts) {
        EXPECT_EQ(Bootstrap::GetStatusText(static_cast<PackageInitializationStatus>(value)), text) << value;
    }
    const std::vector<std::pair<int, std::string>> sceneTexts{
        {0, "正在加载场景..."}, {1, "场景加载完成"}, {2, "场景加载失败"}, {3, "未知状态"}, {-1, "未知状态"},
    };
    for (const auto& [value, text] : sceneTexts) {
        EXPECT_EQ(Bootstrap::GetSceneLoadStatusText(static_cast<SceneLoadStatus>(value)), text) << value;
    }
}

}  // namespace
}  // namespace BootTest

namespace BootTest {
namespace {

// Without the dialog template no dialog can wait for the player; the retries must still leave the frame loop
// running (one attempt per frame) instead of spinning inside one frame.
TEST_F(StartSequenceTest, WithoutDialogsTheRetriesRunOncePerFrame) {
    // The two ways into a retry are tested apart: a refused update returns false, while a failing
    // step raises an exception.
    for (const bool updateRefuses : {false, true}) {
        SCOPED_TRACE(updateRefuses ? "package update refuses" : "a step raises");
        Reset();
        // Points the resources at a folder that holds no dialog template, so a dialog can neither
        // appear nor hold the sequence back.
        Zeltra::Resources::SetRoot(std::filesystem::temp_directory_path() / "kelvane-no-resources");
        stages->updatePackage = [updateRefuses](PackageInitializationCallbacks callbacks) -> Task<bool> {
            if (!updateRefuses) co_return true;
            co_await callbacks.OnError(std::make_exception_ptr(Kelvane::IOException("offline")));
            co_return false;
        };
        stages->loadMetadata = []() -> Task<> {
            // With updates accepted, this stage fails on every attempt, so the sequence keeps
            // retrying and never reaches the entry point.
            throw Kelvane::InvalidOperationException("broken");
            co_return;
        };
        StartAndPress();
        driver.Step(3);
        // Counts attempts by their first stage; rfind with position 0 matches only at the
        // beginning of the text.
        const auto attempts = std::count_if(stages->stages.begin(), stages->stages.end(),
                                            [](const std::string& s) { return s.rfind("UpdatePackage", 0) == 0; });
        // One attempt at the press plus three stepped frames makes 4. A loop that did not give up
        // the frame would never return from StartAndPress.
        EXPECT_EQ(attempts, 4) << "one at the press, then one per frame";
        EXPECT_TRUE(log.Contains(Zeltra::LogLevel::Error, "Cannot show MessageBox: Prefab is null"));

        // With the template back, the next attempt waits in a dialog again (and the fixture can end the sequence).
        Zeltra::Resources::SetRoot(AppResources());
        driver.Step();
        EXPECT_EQ(DialogTest::ShownDialogs().size(), 1U);
    }
}

}  // namespace
}  // namespace BootTest
