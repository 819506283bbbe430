// The headless front end on a real boot scene, its frames driven by the test driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "App/HeadlessFrontEnd.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Engine/Engine.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Boot/BootFixture.h"

namespace BootTest {
namespace {

using Kelvane::App::DialogButton;
using Kelvane::App::HeadlessFrontEnd;
using Kelvane::Async::Task;
using Kelvane::Core::Update::PackageInitializationCallbacks;
using Kelvane::Core::Update::PackageInitializationStatus;
using Kelvane::Core::Update::SceneLoadCallbacks;
using Kelvane::Core::Update::SceneLoadStatus;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Plays the launcher without a window and checks the text report it leaves. RunHeadless hooks a
// HeadlessFrontEnd into the engine's input and render callbacks, starts the boot scene, drives
// frames until the application quits and returns the report split into lines. Tests script the
// stages beforehand and compare lines, exit code and entry calls afterwards. HeadlessGameSceneTest
// adds a scene with buttons, so that a run can go on past the entry point, while the test with the
// failing output wires up its own front end because RunHeadless writes to a string stream.
class HeadlessFrontEndTest : public BootFixture {
public:
    // Runs frames with the front end until the application quits; the front end's lines.
    std::vector<std::string> RunHeadless(std::vector<DialogButton> answers, int maxDialogs,
                                         std::vector<std::string> presses = {}, int frames = 200) {
        std::ostringstream out;
        HeadlessFrontEnd frontEnd(out, errors, std::move(answers), maxDialogs, std::move(presses));
        Zeltra::Engine::SetInputCallback([&] { frontEnd.ProcessInput(); });
        Zeltra::Engine::SetRenderCallback([&] { frontEnd.Render(); });
        driver.Start(Kelvane::App::BootScene::Name);
        // An EXPECT, so that a run that never quits still reaches the cleanup below and returns
        // its lines for the caller's failure message.
        EXPECT_TRUE(driver.RunUntil([] { return Zeltra::Application::isQuitting(); }, frames));
        // Both callbacks hold references to the local front end. They must be cleared before this
        // method returns, or the next frame would call into a destroyed object.
        Zeltra::Engine::SetInputCallback({});
        Zeltra::Engine::SetRenderCallback({});
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::ostringstream errors;
};

TEST_F(HeadlessFrontEndTest, AnswersFromTheListThenOkAndEndsWithStatusZeroAtTheEntryPoint) {
    stages->updatePackage = [](PackageInitializationCallbacks callbacks) -> Task<bool> {
        callbacks.OnStatusUpdate(PackageInitializationStatus::CheckingUpdate);
        callbacks.OnVersionUpdate("7");
        const bool accepted = co_await callbacks.OnDownloadPrompt(2, 1024 * 1024);
        if (!accepted) co_return false;
        callbacks.OnDownloadComplete();
        co_return true;
    };
    const std::string prompt = "dialog: 提示 | 需要下载 2 个文件，总大小 1.00MB。开始下载？ | [下载] [Cancel]";
    // Every text the launcher sets, in order, also the stages' texts that follow each other within one frame.
    const std::vector<std::string> attempt{"status: 正在初始化...", "status: 正在检查需要下载的资源..."};
    EXPECT_THAT(RunHeadless({DialogButton::No}, 5),
                ElementsAre("press: start", attempt[0], attempt[1], "version: v0.1.0.7", prompt, "answer: no",
                            attempt[0], attempt[1], prompt, "answer: ok", "status: 下载完成，正在加载...",
                            "progress: 100%", "status: 正在加载代码...", "status: 正在解密资源...",
                            "status: 正在加载代码...", "status: 正在加载场景...", "game: entry point called"));
    EXPECT_EQ(Zeltra::Application::exitCode(), 0);
    EXPECT_EQ(stages->entryCalls, 1);
}

// A failed scene load reloads the boot scene, which brings a new boot component: the run still ends at the entry
// point instead of waiting forever.
TEST_F(HeadlessFrontEndTest, EndsAtTheEntryPointAfterAFailedSceneLoadReloadedTheBootScene) {
    // The stage reports the failure, waits for the dialog's answer and loads the boot scene again,
    // but then completes without throwing. The empty answer list means that the retry dialog is
    // answered with Ok.
    stages->loadScene = [](SceneLoadCallbacks callbacks) -> Task<> {
        callbacks.OnStatusUpdate(SceneLoadStatus::Failed);
        co_await callbacks.OnError(std::make_exception_ptr(Kelvane::InvalidOperationException("no scene")));
        co_await Zeltra::SceneManager::LoadSceneAsync(Kelvane::App::BootScene::Name);
    };
    const auto lines = RunHeadless({}, 5);
    EXPECT_THAT(lines, Contains("dialog: 错误 | 场景加载失败: no scene | [重试] [Cancel]"));
    // Calling back() on an empty vector is undefined, so an empty report has to stop the test
    // here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "game: entry point called");
    EXPECT_EQ(Zeltra::Application::exitCode(), 0);
    EXPECT_EQ(stages->entryCalls, 1);
}

// A game scene: a label, a slider, a button that counts its clicks and shows the button "Later", which quits.
class HeadlessGameSceneTest : public HeadlessFrontEndTest {
public:
    HeadlessGameSceneTest() {
        Zeltra::SceneManager::RegisterSceneData("Game", R"({"name": "Game", "objects": [{"name": "Canvas", "children": [
            {"name": "Count", "components": [{"type": "Text", "text": "none"}]},
            {"name": "Meter", "components": [{"type": "Slider", "value": 0.25}]},
            {"name": "Ping", "components": [{"type": "Button"}], "children": [
                {"name": "Text", "components": [{"type": "Text", "text": "Ping!"}]}]},
            {"name": "Later", "active": false, "components": [{"type": "Button"}]}]}]})");
        stages->loadScene = [this](SceneLoadCallbacks) -> Task<> {
            co_await Zeltra::SceneManager::LoadSceneAsync("Game");
            const auto scene = Zeltra::SceneManager::GetActiveScene();
            scene.Find("Canvas/Ping")->GetComponent<Zeltra::Button>()->onClick().AddListener([this, scene] {
                scene.Find("Canvas/Count")->GetComponent<Zeltra::Text>()->SetText(std::to_string(++clicks));
                scene.Find("Canvas/Later")->SetActive(clicks == 2);
            });
            scene.Find("Canvas/Later")->GetComponent<Zeltra::Button>()->onClick().AddListener([] {
                Zeltra::Application::Quit(5);
            });
        };
    }

    int clicks = 0;
};

TEST_F(HeadlessGameSceneTest, ReportsTheActiveScenesWidgetsAndPressesItsButtonsOnceClickable) {
    // The first press sets the count to 1, the second sets it to 2 and activates "Later", and the
    // third press quits with code 5. The last press therefore depends on the two before it.
    const auto lines = RunHeadless({}, 5, {"Canvas/Ping", "Canvas/Ping", "Canvas/Later"});
    // The entry point line splits the report. Before it, the widget lines are mixed with those of
    // the boot scene, so only their presence is checked; after it, the exact order counts.
    const auto entry = std::find(lines.begin(), lines.end(), "game: entry point called");
    ASSERT_NE(entry, lines.end());
    EXPECT_THAT(std::vector<std::string>(lines.begin(), entry),
                IsSupersetOf({"Canvas/Count: none", "Canvas/Meter: 25%", "Canvas/Ping: [Ping!]"}));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Canvas/Ping/Text"))));  // the caption belongs to its button
    // Only changes are listed here: the slider keeps its value and isn't reported again, while
    // "Later" appears once the second click has activated it.
    EXPECT_THAT(std::vector<std::string>(entry + 1, lines.end()),
                ElementsAre("press: Canvas/Ping", "Canvas/Count: 1", "press: Canvas/Ping", "Canvas/Count: 2",
                            "Canvas/Later: [Later]", "press: Canvas/Later"));
    EXPECT_EQ(Zeltra::Application::exitCode(), 5) << "the game quit by itself";
}

TEST_F(HeadlessGameSceneTest, EndsWithStatusZeroOnceThePressesAreDone) {
    const auto lines = RunHeadless({}, 5, {"Canvas/Ping"});
    ASSERT_FALSE(lines.empty());
    // The effect of the last press is still reported before the run ends, although nothing in the
    // scene quits by itself.
    EXPECT_EQ(lines.back(), "Canvas/Count: 1");
    EXPECT_EQ(Zeltra::Application::exitCode(), 0);
}

TEST_F(HeadlessGameSceneTest, GivesUpOnAButtonThatNeverBecomesClickable) {
    const auto lines = RunHeadless({}, 5, {"Canvas/Later"}, 800);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "headless: the button 'Canvas/Later' did not become clickable within 600 frames; giving up");
    EXPECT_EQ(Zeltra::Application::exitCode(), HeadlessFrontEnd::GaveUpExitCode);
    EXPECT_EQ(clicks, 0);
}

// A misspelt path, or one of an object that is no button, is refused in the first frame it is due, naming the
// buttons the scene has; the presses before it are made.
class HeadlessPathWithoutAButton : public HeadlessGameSceneTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeadlessPathWithoutAButton, IsRefusedAtOnce) {
    const std::string path = GetParam();
    const auto lines = RunHeadless({}, 5, {"Canvas/Ping", path}, 100);  // at once, not after 600 frames
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "headless: the game's scene has no button '" + path +
                                "' (its buttons: Canvas/Ping, Canvas/Later); giving up");
    EXPECT_EQ(Zeltra::Application::exitCode(), HeadlessFrontEnd::GaveUpExitCode);
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, HeadlessPathWithoutAButton, ::testing::Values("Canvas/Pnig", "Canvas/Count"),
                         [](const auto& test) { return std::string(test.param).substr(7); });

TEST_F(HeadlessFrontEndTest, QuitsWithTheApplicationsCodeOnAnEscapingError) {
    configure = [](Bootstrap& bootstrap) { bootstrap.versionText = nullptr; };
    Reset();
    // The list offers No, but the error dialog has only an OK button, so the expected answer is
    // ok. The missing text also stops the sequence before any version or status line.
    EXPECT_THAT(RunHeadless({DialogButton::No}, 5),
                ElementsAre("press: start",
                            "dialog: 错误 | 初始化失败: Bootstrap.versionText is not assigned (or has been destroyed); "
                            "the start sequence needs it. | [OK]",
                            "answer: ok"))
        << "a single-button dialog is answered with the button it has";
    EXPECT_EQ(Zeltra::Application::exitCode(), 1);
}

// An output that takes `budget` bytes, then fails every write (a full disk, a closed pipe).
class FailingOutput final : public std::streambuf {
public:
    explicit FailingOutput(std::size_t budget) : _budget(budget) {}
    // Holds just the bytes that were accepted, never more than the budget, so a test can see where
    // the output broke off.
    std::string written;

protected:
    // No put area is set up, so each character written to the stream arrives here and the budget
    // is exact to the byte. Returning eof makes the stream go bad. A call with eof as its argument
    // carries no character to store, and not_eof answers it with success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (written.size() >= _budget) return traits_type::eof();
        written.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    std::size_t _budget;
};

TEST_F(HeadlessFrontEndTest, AFailedWriteToTheOutputIsReportedOnceAndEndsTheRun) {
    struct Case {
        std::size_t budget;
        const char* writtenBefore;
    };
    // A budget of 0 fails on the very first byte. A budget of 13, the length of "press: start"
    // with its newline, lets that line through and fails on the first byte of the next one.
    const std::vector<Case> cases{{0, ""}, {std::string("press: start\n").size(), "press: start\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        Reset();
        FailingOutput buffer(c.budget);
        std::ostream out(&buffer);
        std::ostringstream failures;
        HeadlessFrontEnd frontEnd(out, failures, {}, 5);
        Zeltra::Engine::SetInputCallback([&] { frontEnd.ProcessInput(); });
        Zeltra::Engine::SetRenderCallback([&] { frontEnd.Render(); });
        driver.Start(Kelvane::App::BootScene::Name);
        EXPECT_TRUE(driver.RunUntil([] { return Zeltra::Application::isQuitting(); }, 200));
        // The callbacks stay installed for five more frames after the quit, so a front end that
        // reported the failure again would add a second message to the text compared below.
        driver.Step(5);
        Zeltra::Engine::SetInputCallback({});
        Zeltra::Engine::SetRenderCallback({});
        EXPECT_EQ(Zeltra::Application::exitCode(), HeadlessFrontEnd::OutputFailedExitCode);
        EXPECT_EQ(failures.str(), "kelvane-launcher: cannot write the headless report to stdout (write error); "
                                  "stopping.\n");
        EXPECT_EQ(buffer.written, c.writtenBefore);
        // With no budget even the line announcing the press fails, so the button must still be
        // waiting. In the other case the line was written and the press may go ahead.
        if (c.budget == 0) {
            EXPECT_TRUE(Boot().startButton->IsClickable()) << "nothing is pressed that the report could not show";
        }
    }
}

}  // namespace
}  // namespace BootTest
