// The terminal front end: its dialog layout and keys, and the real launcher on a pseudo-terminal — signals give
// the terminal back, and the player can quit while a dialog is shown.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include <curses.h>

#include "App/DialogKeys.h"
#include "App/DialogLayout.h"
#include "App/TerminalText.h"
#include "tests/Support/LoopbackPort.h"
#include "tests/Support/PtyProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::App::DialogKeys;
using Kelvane::App::DialogLayout;
using Kelvane::App::TerminalText::Width;
using ::testing::HasSubstr;

// The layout measures text in terminal columns, where a Chinese character takes two, and that
// depends on the process locale. The locale is therefore set for each test and put back to "C"
// afterwards so that other tests are not affected.
class TerminalLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(TerminalLayoutTest, TheButtonsStayInsideTheBoxAndTheScreenAtEverySize) {
    const std::wstring content = L"初始化过程中发生异常: The asset package manager is not available in this build yet.";
    struct Case {
        int rows;
        int columns;
        std::vector<std::wstring> captions;
    };
    const std::vector<Case> cases{
        {24, 80, {L"OK", L"Cancel"}},
        {5, 20, {L"OK", L"Cancel"}},
        {5, 20, {L"下载", L"Cancel"}},
        {3, 20, {L"OK", L"Cancel"}},
        {5, 12, {L"OK", L"Cancel"}},
        {2, 10, {L"OK", L"Cancel"}},
        {5, 20, {L"OK"}},
        {10, 40, {L"Retry download", L"Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        const auto layout = DialogLayout::Of(c.rows, c.columns, L"错误", content, c.captions, L" q: quit ");
        EXPECT_LE(layout.top + layout.height, c.rows);
        EXPECT_LE(layout.left + layout.width, c.columns);
        const int border = layout.bordered ? 1 : 0;
        EXPECT_GE(layout.buttonRow, border);
        EXPECT_LT(layout.buttonRow, layout.height - border);
        ASSERT_EQ(layout.labels.size(), c.captions.size()) << "every button is shown";
        int end = 0;
        for (std::size_t i = 0; i < layout.labels.size(); ++i) {
            EXPECT_GE(layout.labelColumns[i], std::max(end, border)) << "labels do not overlap";
            end = layout.labelColumns[i] + Width(layout.labels[i]);
            EXPECT_LE(end, layout.width - border);
            EXPECT_GE(Width(layout.labels[i]), 3) << "at least one letter of the caption";
            EXPECT_EQ(layout.labels[i].substr(0, 1), L"[");
        }
        for (std::size_t i = 0; i < layout.content.size(); ++i) {
            const int row = layout.contentRow + static_cast<int>(i);
            EXPECT_NE(row, layout.buttonRow);
            EXPECT_NE(row, layout.titleRow);
            EXPECT_LE(layout.contentColumn + Width(layout.content[i]), layout.width - border);
        }
    }
}

TEST_F(TerminalLayoutTest, ASmallTerminalKeepsTheTitleAndCutsTheContentVisibly) {
    const auto small =
        DialogLayout::Of(5, 20, L"错误", L"初始化过程中发生异常: details", {L"OK", L"Cancel"}, L" q: quit ");
    EXPECT_EQ(small.height, 5);
    EXPECT_EQ(small.width, 20);
    EXPECT_EQ(small.title, L"错误");
    EXPECT_EQ(small.titleRow, 1);
    ASSERT_EQ(small.content.size(), 1U);
    EXPECT_EQ(small.content.front().back(), L'…');
    EXPECT_EQ(small.buttonRow, 3);
    EXPECT_THAT(small.labels, ::testing::ElementsAre(L"[ OK ]", L"[ Cancel ]"));
    EXPECT_EQ(small.hintRow, 4) << "the quit key is on the bottom border";

    const auto roomy = DialogLayout::Of(24, 80, L"错误", L"short", {L"OK"}, L" q: quit ");
    EXPECT_EQ(roomy.width, 64);
    EXPECT_THAT(roomy.content, ::testing::ElementsAre(L"short"));
    EXPECT_EQ(roomy.contentRow, roomy.titleRow + 2) << "a blank line after the title when there is room";
}

TEST(DialogKeysTest, ChoosesPressesAndAsksBeforeQuitting) {
    const std::vector<std::wstring> captions{L"OK", L"Cancel"};
    struct Case {
        const char* name;
        std::vector<int> keys;
        DialogKeys::Action last;
        std::size_t button;
        bool confirming;  // the question is shown afterwards
    };
    const std::vector<Case> cases{
        {"Enter presses the first button", {'\n'}, DialogKeys::Action::Press, 0, false},
        {"right then Enter", {KEY_RIGHT, '\r'}, DialogKeys::Action::Press, 1, false},
        {"Tab wraps around", {'\t', '\t', ' '}, DialogKeys::Action::Press, 0, false},
        {"left from the first wraps to the last", {KEY_LEFT, KEY_ENTER}, DialogKeys::Action::Press, 1, false},
        {"a first letter", {'c'}, DialogKeys::Action::Press, 1, false},
        {"q asks", {'q'}, DialogKeys::Action::None, 0, true},
        {"q asks, y quits", {'q', 'y'}, DialogKeys::Action::Quit, 0, false},
        {"Esc asks, Enter on Yes quits", {DialogKeys::Escape, '\n'}, DialogKeys::Action::Quit, 0, false},
        {"q twice quits", {'q', 'q'}, DialogKeys::Action::Quit, 0, true},
        {"q then n goes back", {'q', 'n'}, DialogKeys::Action::None, 0, false},
        {"q then Esc goes back, Enter then presses",
         {'q', DialogKeys::Escape, '\n'},
         DialogKeys::Action::Press,
         0,
         false},
        {"q then No with the arrows", {'q', KEY_RIGHT, '\n'}, DialogKeys::Action::None, 0, false},
        {"other letters do nothing", {'x'}, DialogKeys::Action::None, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogKeys keys;
        DialogKeys::Outcome outcome;
        for (const int key : c.keys) outcome = keys.Handle(key, captions);
        EXPECT_EQ(outcome.action, c.last);
        if (c.last == DialogKeys::Action::Press) {
            EXPECT_EQ(outcome.button, c.button);
        }
        EXPECT_EQ(keys.ConfirmingQuit(), c.confirming);
    }
}

TEST(DialogKeysTest, ANewDialogDropsThePendingQuestion) {
    DialogKeys keys;
    keys.Handle('q', {L"OK"});
    ASSERT_TRUE(keys.ConfirmingQuit());
    keys.Reset();
    EXPECT_FALSE(keys.ConfirmingQuit());
    // With the question still pending, Enter would choose Yes and quit; after Reset it presses the
    // dialog's button.
    EXPECT_EQ(keys.Handle('\n', {L"OK"}).action, DialogKeys::Action::Press);
}

// The same dialog shown frame after frame keeps the choice and the question; another one starts afresh.
TEST(DialogKeysTest, OnlyAnotherDialogResetsTheChoice) {
    DialogKeys keys;
    keys.Showing("prompt");
    keys.Handle(KEY_RIGHT, {L"OK", L"Cancel"});
    keys.Showing("prompt");
    EXPECT_EQ(keys.Selected(), 1U);
    keys.AskQuit();
    keys.Showing("prompt");
    EXPECT_TRUE(keys.ConfirmingQuit());
    keys.Showing("error");
    EXPECT_FALSE(keys.ConfirmingQuit());
    EXPECT_EQ(keys.Selected(), 0U);
}

// Every front end's keys reach the same choices: the terminal's curses codes as keystrokes.
TEST(DialogKeysTest, CursesKeysAreKeystrokes) {
    using Key = DialogKeys::Key;
    struct Case {
        int curses;
        Key key;
        wchar_t letter;
    };
    const std::vector<Case> cases{{KEY_LEFT, Key::Previous, 0}, {KEY_BTAB, Key::Previous, 0}, {'\t', Key::Next, 0},
                                  {KEY_DOWN, Key::Next, 0},     {'\r', Key::Press, 0},        {' ', Key::Press, 0},
                                  {'Q', Key::Quit, 0},          {27, Key::Escape, 0},         {'y', Key::Letter, L'y'},
                                  {KEY_F(1), Key::None, 0}};
    for (const auto& c : cases) {
        const auto stroke = DialogKeys::FromCurses(c.curses);
        EXPECT_EQ(stroke.key, c.key) << c.curses;
        EXPECT_EQ(stroke.letter, c.letter) << c.curses;
    }
}

// A base class of its own because bases are built before members. PtyLauncher lists it first, so
// the directory exists when the arguments for PtyProgram are put together, and it is removed only
// after the program object has been destroyed.
struct DataDirectory {
    Kelvane::Testing::TempDirectory data{"kelvane-pty-data"};
};

// The launcher on a pseudo-terminal, with a data directory of its own (made before the launcher starts) and a
// server where nothing answers.
class PtyLauncher : private DataDirectory, public Kelvane::Testing::PtyProgram {
public:
    PtyLauncher(int rows, int columns)
        : PtyProgram(KELVANE_LAUNCHER, rows, columns,
                     {"--terminal", "--data-dir", data.path().string(), "--defaultHostServer",
                      "http://127.0.0.1:" + std::to_string(Kelvane::Testing::UnusedLoopbackPort()) + "/"}) {}
};

// Both flags are required: line editing without echo, or echo without line editing, would still
// leave the player's shell in an odd state.
bool CookedMode(const struct termios& modes) { return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0; }

TEST(TerminalFrontEndPty, EverySignalGivesTheTerminalBack) {
    struct Case {
        int signal;
        bool stop;  // a stop request (exit 128 + signal) rather than a fatal signal (death by it)
    };
    const std::vector<Case> cases{{SIGINT, true}, {SIGTERM, true},  {SIGQUIT, true},
                                  {SIGHUP, true}, {SIGSEGV, false}, {SIGABRT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        PtyLauncher launcher(24, 80);
        ASSERT_TRUE(launcher.Started());
        ASSERT_TRUE(launcher.WaitFor("开始游戏")) << launcher.Output();
        ASSERT_FALSE(CookedMode(launcher.Modes())) << "the screen has taken the terminal";
        launcher.Signal(c.signal);
        const int status = launcher.Finish();
        if (c.stop) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
            EXPECT_THAT(launcher.OutputSinceMark(), HasSubstr("\033[?1049l")) << "the alternate screen is left";
        }
        EXPECT_TRUE(CookedMode(launcher.Modes())) << "echo and line mode are back";
    }
}

TEST(TerminalFrontEndPty, QuitKeyWhileADialogIsShownAsksThenQuits) {
    // Five rows by twenty columns, the tight size from the layout tests, so the hint and both
    // buttons of the question must fit on a real screen too.
    PtyLauncher launcher(5, 20);
    ASSERT_TRUE(launcher.Started());
    ASSERT_TRUE(launcher.WaitFor("开始游戏")) << launcher.Output();
    launcher.Send("\r");  // start: no server answers and no version was recorded, so a warning follows
    ASSERT_TRUE(launcher.WaitFor("警告")) << launcher.Output();
    ASSERT_TRUE(launcher.WaitFor("[ OK ]")) << launcher.Output();
    ASSERT_TRUE(launcher.WaitFor("q: quit")) << "the quit key is shown: " << launcher.Output();
    launcher.Send("q");
    // The q must not quit by itself; the question has to be drawn before y is sent as its answer.
    ASSERT_TRUE(launcher.WaitFor("[ Yes ]")) << "the quit question: " << launcher.Output();
    ASSERT_TRUE(launcher.WaitFor("[ No ]")) << "both buttons at 20x5: " << launcher.Output();
    launcher.Send("y");
    const int status = launcher.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Quitting by choice ends with 0, unlike a stop by signal.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(CookedMode(launcher.Modes()));
}

}  // namespace
