// The window as a player uses it: kelvane-launcher run against the sample game on a local CDN, in a window on the
// test's Xvfb, driven by real pointer and key events (xdotool) and the window manager's close message; what it
// shows is read from its --screenshot-dir descriptions. Without a display or a terminal it still runs headless.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <regex>

#include "tests/Graphical/GraphicalFixture.h"
#include "tests/Graphical/ShownScreens.h"
#include "tests/Graphical/XInput.h"
#include "tests/Launch/LaunchFixture.h"

namespace GraphicalTest {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class GraphicalLaunchTest : public LaunchTest::LaunchFixture {
public:
    static void SetUpTestSuite() {
        ASSERT_TRUE(Kelvane::Testing::XvfbServer::Available()) << "Xvfb is missing: apt-get install xvfb";
        xvfb = std::make_unique<Kelvane::Testing::XvfbServer>();
    }
    static void TearDownTestSuite() { xvfb.reset(); }

    void SetUp() override {
        BuildSample("1.0");
        cdn = std::make_unique<LaunchTest::Cdn>(out / "server");
    }

    // The launcher in a window of 1280×720, its screens described in temp/shots.
    void StartWindow() {
        launcher = std::make_unique<Kelvane::Testing::ChildProcess>(
            KELVANE_LAUNCHER,
            std::vector<std::string>{"--gui", "--font", FontPath, "--screenshot-dir", shots.string(), "--config",
                                     (LaunchTest::SourceDir() / "samples/game/launcher.json").string(), "--resources",
                                     (out / "Resources").string(), "--data-dir", data.string(), "--defaultHostServer",
                                     cdn->Url()},
            std::map<std::string, std::string>{
                {"DISPLAY", xvfb->Display()},
                {"SDL_RENDER_DRIVER", "software"},
                {"KELVANE_SCALE", "1"},
                {"LSAN_OPTIONS", "suppressions=" + (LaunchTest::SourceDir() / "tests/Graphical/lsan.supp").string()}});
        ASSERT_TRUE(input.FindWindow()) << "no window appeared";
    }

    ShownScreen Wait(const std::string& screen, const std::string& text) {
        const auto shown = screens.WaitFor(
            [&](const ShownScreen& s) { return s.screen == screen && (text.empty() || s.HasText(text)); });
        if (!shown) ADD_FAILURE() << "no " << screen << " screen showing '" << text << "'; shown:\n" << screens.Seen();
        return shown.value_or(ShownScreen{});
    }

    void Click(const ShownScreen& screen, const std::string& caption) {
        const auto* button = screen.Find(caption);
        ASSERT_NE(button, nullptr) << "no button " << caption << " on " << screen.Describe();
        input.Click(button->rect);
    }

    // The exit status once the launcher ends by itself (within a minute).
    int ExitStatus() {
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (launcher->TryWait(status)) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -2;
    }

    std::filesystem::path shots = temp / "shots";
    ShownScreens screens{shots};
    XInput input{xvfb ? xvfb->Display() : ""};
    std::unique_ptr<LaunchTest::Cdn> cdn;
    std::unique_ptr<Kelvane::Testing::ChildProcess> launcher;
    static std::unique_ptr<Kelvane::Testing::XvfbServer> xvfb;
};

std::unique_ptr<Kelvane::Testing::XvfbServer> GraphicalLaunchTest::xvfb;

const char* const DownloadPrompt = "需要下载 3 个文件";

TEST_F(GraphicalLaunchTest, TheGameIsPlayedByMouseFromTheStartButtonToItsEnd) {
    StartWindow();
    Click(Wait("start", ""), "开始游戏");
    Click(Wait("dialog", DownloadPrompt), "下载");
    auto game = screens.WaitFor([](const ShownScreen& s) { return s.screen == "game" && s.Find("Higher"); });
    ASSERT_TRUE(game) << screens.Seen();
    EXPECT_TRUE(game->HasText("Welcome to Number Hunt!")) << game->Describe();
    EXPECT_TRUE(game->HasText("欢迎回来: 3 lives, score x1.5")) << game->Describe();
    Click(*game, "Higher");
    const auto picked = Wait("game", "Your pick: 6");
    Click(picked, "Guess");
    const auto verdict = screens.WaitFor([](const ShownScreen& s) {
        return s.screen == "game" &&
               (s.HasText("Higher than 6") || s.HasText("Lower than 6") || s.HasText("Found 6 in 1 try!"));
    });
    ASSERT_TRUE(verdict) << screens.Seen();
    EXPECT_TRUE(verdict->HasText("Your guesses: 6")) << verdict->Describe();
    Click(*verdict, "Quit");
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(CachedBundles(), 3U);
    EXPECT_THAT(Kelvane::Testing::ReadText(data / "Player.log"), HasSubstr("[Info] Thanks for playing"));
}

// Esc is the prompt's No button: nothing is downloaded and the start sequence asks again.
TEST_F(GraphicalLaunchTest, EscOnADialogWithANoButtonAnswersNo) {
    StartWindow();
    Click(Wait("start", ""), "开始游戏");
    Wait("dialog", DownloadPrompt);
    input.Key("Escape");
    Wait("boot", "");
    Wait("dialog", DownloadPrompt);
    EXPECT_EQ(CachedBundles(), 0U);
    input.Close();
    Click(Wait("quit", "Quit the launcher?"), "Yes");
    EXPECT_EQ(ExitStatus(), 0);
}

// Closing the window while a dialog is shown asks first: No goes back to the dialog, Yes quits.
TEST_F(GraphicalLaunchTest, ClosingTheWindowWhileADialogIsShownAsksToQuit) {
    StartWindow();
    Click(Wait("start", ""), "开始游戏");
    Wait("dialog", DownloadPrompt);
    input.Close();
    const auto asked = Wait("quit", "Quit the launcher?");
    EXPECT_TRUE(asked.Find("Yes") && asked.Find("No")) << asked.Describe();
    Click(asked, "No");
    Wait("dialog", DownloadPrompt);
    input.Close();
    Click(Wait("quit", "Quit the launcher?"), "Yes");
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(CachedBundles(), 0U);
}

// Without a dialog the close button quits at once, as q does.
TEST_F(GraphicalLaunchTest, ClosingTheWindowOnTheStartScreenQuits) {
    StartWindow();
    Wait("start", "");
    input.Close();
    EXPECT_EQ(ExitStatus(), 0);
}

// A resized window is laid out again for its size, down to 640×360 and no smaller.
TEST_F(GraphicalLaunchTest, AResizedWindowKeepsItsLayout) {
    StartWindow();
    const auto first = Wait("start", "");
    EXPECT_EQ(first.size.w, 1280);
    EXPECT_EQ(first.size.h, 720);
    struct Case {
        int w;
        int h;
        int expectedW;
        int expectedH;
    };
    for (const auto& c : {Case{800, 450, 800, 450}, Case{300, 200, 640, 360}}) {
        const int expectedW = c.expectedW;
        const int expectedH = c.expectedH;
        input.Resize(c.w, c.h);
        const auto resized = screens.WaitFor([&](const ShownScreen& s) { return s.size.w == expectedW; });
        ASSERT_TRUE(resized) << screens.Seen();
        EXPECT_EQ(resized->size.h, expectedH);
        const auto* start = resized->Find("开始游戏");
        ASSERT_NE(start, nullptr) << resized->Describe();
        // The design scaled: the button keeps its place in proportion to the window.
        const auto* before = first.Find("开始游戏");
        ASSERT_NE(before, nullptr);
        EXPECT_NEAR(start->rect.x * 1280.0 / expectedW, before->rect.x, 3.0);
        EXPECT_NEAR(start->rect.y * 720.0 / expectedH, before->rect.y, 3.0);
        EXPECT_NEAR(start->rect.w * 1280.0 / expectedW, before->rect.w, 3.0);
    }
    input.Close();
    EXPECT_EQ(ExitStatus(), 0);
}

TEST_F(GraphicalLaunchTest, WithoutADisplayOrATerminalTheLauncherRunsHeadless) {
    Kelvane::Testing::ChildProcess run(KELVANE_LAUNCHER,
                                       {"--config", (LaunchTest::SourceDir() / "samples/game/launcher.json").string(),
                                        "--resources", (out / "Resources").string(), "--data-dir", data.string(),
                                        "--defaultHostServer", cdn->Url()},
                                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    const int status = run.Finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_THAT(run.Lines(), Contains("press: start"));
    EXPECT_THAT(run.Lines(), Contains(StartsWith(std::string("dialog: 提示 | ") + DownloadPrompt)));
    EXPECT_THAT(run.Lines(), Contains("game: entry point called"));
    EXPECT_FALSE(std::filesystem::exists(shots));
}

}  // namespace
}  // namespace GraphicalTest
