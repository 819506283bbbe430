#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Task.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Support/TestDriver.h"
#include "Runtime/Misc/MessageBox.h"
#include "tests/MessageBox/ShownDialogs.h"

namespace {

using DialogTest::DialogButton;
using DialogTest::ShownDialogs;
using DialogTest::ShownLines;
using Kelvane::Async::Task;
using Kelvane::Core::Misc::MessageBox;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Without KELVANE_SOURCE_DIR the path is relative to the working directory, so the tests must then
// run from the source root.
std::filesystem::path AppResources() {
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "App" / "Resources";
}

class MessageBoxTest : public ::testing::Test {
protected:
    // Points Resources at the real template, then drops the dialogs and the template an earlier
    // test may have left, so the first Show of this test starts from that root.
    MessageBoxTest() {
        Zeltra::Resources::SetRoot(AppResources());
        MessageBox::Dispose();
        MessageBox::ReleaseTemplate();
        driver.Start();
    }
    // The body runs before the members are destroyed, so `driver` and `log` are still there while
    // Dispose cancels and destroys dialogs. remove_all does nothing if the test never made the
    // scratch directory.
    ~MessageBoxTest() override {
        MessageBox::Dispose();
        MessageBox::ReleaseTemplate();
        std::filesystem::remove_all(scratch);
    }

    // A resources root of its own, holding `prefab` (if any) as the dialog template.
    void UseResources(const std::string& prefab) {
        std::filesystem::create_directories(scratch / "Prefabs");
        // An empty `prefab` leaves the Prefabs directory without a template. Otherwise the
        // temporary stream closes at the end of this statement, so the file is complete before a
        // Show reads it.
        if (!prefab.empty()) std::ofstream(scratch / "Prefabs" / "MessageBox.prefab.json") << prefab;
        Zeltra::Resources::SetRoot(scratch);
        // Drops the template of the previous root, so the next Show looks under the new one.
        MessageBox::ReleaseTemplate();
    }

    // False unless exactly one dialog is shown, so a dialog left over by mistake fails the test
    // instead of taking the click.
    static bool ClickOnly(DialogButton button) {
        const auto shown = ShownDialogs();
        return shown.size() == 1 && shown.front().Click(button);
    }

    Zeltra::TestDriver driver;
    Zeltra::LogCapture log;
    std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("kelvane-messagebox-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(MessageBoxTest, CaptionsChooseTheButtonsShown) {
    struct Case {
        std::string ok;
        std::string no;
        std::string line;
        DialogButton click;
        bool answer;
    };
    // An empty caption hides its button, except that two empty captions still leave an OK button,
    // so a dialog can be answered. A lone Cancel answers false.
    const std::vector<Case> cases{
        {"下载", "Cancel", "提示 | 文本 | [下载] [Cancel]", DialogButton::Ok, true},
        {"下载", "Cancel", "提示 | 文本 | [下载] [Cancel]", DialogButton::No, false},
        {"", "", "提示 | 文本 | [OK]", DialogButton::Ok, true},
        {"", "Cancel", "提示 | 文本 | [Cancel]", DialogButton::No, false},
        {"OK", "", "提示 | 文本 | [OK]", DialogButton::Ok, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto answer = MessageBox::Show("提示", "文本", c.ok, c.no);
        EXPECT_FALSE(answer.IsCompleted());
        EXPECT_THAT(ShownLines(), ElementsAre(c.line));
        // From the second case on the dialog comes out of the pool, so captions and scale are also
        // checked on a reused one.
        EXPECT_EQ(ShownDialogs().front().Root()->LocalScale(), MessageBox::InitialScale);
        EXPECT_TRUE(ClickOnly(c.click));
        // No driver step lies between the click and this check: the answer arrives inside Click.
        ASSERT_TRUE(answer.IsCompleted());
        EXPECT_EQ(answer.Result(), c.answer);
        EXPECT_THAT(ShownLines(), IsEmpty());
    }
}

TEST_F(MessageBoxTest, EmptyTitleAndBodyShowEmptyText) {
    auto answer = MessageBox::Show("", "", "OK");
    EXPECT_THAT(ShownLines(), ElementsAre(" |  | [OK]"));
    EXPECT_TRUE(ClickOnly(DialogButton::Ok));
    EXPECT_TRUE(answer.Result());
}

TEST_F(MessageBoxTest, TwelveAnsweredDialogsLeaveTenPooled) {
    std::vector<Task<bool>> answers;
    // Nothing is answered yet, so no dialog can be reused and twelve separate ones exist.
    for (int i = 0; i < 12; ++i) answers.push_back(MessageBox::Show("t", std::to_string(i), "OK", "Cancel"));
    EXPECT_EQ(MessageBox::ActiveCount(), 12);
    for (const auto& dialog : ShownDialogs()) EXPECT_TRUE(dialog.Click(DialogButton::Ok));
    for (const auto& answer : answers) EXPECT_TRUE(answer.Result());
    EXPECT_EQ(MessageBox::ActiveCount(), 0);
    EXPECT_EQ(MessageBox::PooledCount(), 10);
    // Destruction takes effect in a step. Of the 12 dialogs 10 went to the pool, and the 2 surplus
    // ones leave the scene here.
    driver.Step();
    EXPECT_EQ(Zeltra::SceneManager::DontDestroyOnLoadScene().rootCount(), 10U) << "the last two were destroyed";
}

TEST_F(MessageBoxTest, NextShowReusesTheLastClosedDialogWithANewVersion) {
    auto first = MessageBox::Show("one", "1", "OK", "Cancel");
    // Kept to prove below that the second show uses the very same object and not an equal copy.
    const auto root = ShownDialogs().front().Root();
    EXPECT_TRUE(ClickOnly(DialogButton::Ok));
    EXPECT_EQ(MessageBox::PooledCount(), 1);

    auto second = MessageBox::Show("two", "2", "是", "否");
    EXPECT_EQ(MessageBox::PooledCount(), 0);
    ASSERT_EQ(ShownDialogs().size(), 1U);
    EXPECT_TRUE(ShownDialogs().front().Root() == root);
    EXPECT_THAT(ShownLines(), ElementsAre("two | 2 | [是] [否]"));
    EXPECT_FALSE(second.IsCompleted());
    EXPECT_TRUE(ClickOnly(DialogButton::No));
    EXPECT_FALSE(second.Result());
    EXPECT_TRUE(first.Result()) << "an answer to the later show does not touch the earlier one";
}

// The awaiting caller's continuation runs inside the first click, while the dialog is still shown.
Task<> AwaitThen(Task<bool> dialog, bool& answer, std::function<void()> next) {
    // `answer` is a reference held by the coroutine, so the caller's variable must outlive the
    // task. If the dialog is cancelled, co_await throws: `answer` keeps its value and `next` is
    // not called.
    answer = co_await std::move(dialog);
    next();
}

// Drives the awaiter alone, without a dialog. Reset begins a new version, and a task taken from
// the awaiter is valid for the version in which it was taken.
TEST(MessageBoxAwaiterTest, EachVersionCompletesOnceAndStaleTokensAreRefused) {
    MessageBox::MessageBoxAwaiter awaiter;
    awaiter.Reset();
    const auto first = awaiter.Task();
    EXPECT_FALSE(awaiter.IsCompleted());
    EXPECT_TRUE(awaiter.TrySetResult(true));
    EXPECT_FALSE(awaiter.TrySetResult(false)) << "one answer per version";
    EXPECT_TRUE(awaiter.IsCompleted());
    EXPECT_EQ(first.Status(), Kelvane::Async::TaskStatus::Succeeded);

    awaiter.Reset();
    const auto second = awaiter.Task();
    EXPECT_FALSE(awaiter.IsCompleted());
    // The stale task throws instead of reporting the state of the new version. The cast only
    // discards the return value.
    EXPECT_THROW(static_cast<void>(first.Status()), Kelvane::InvalidOperationException) << "the earlier version";
    // The typed and untyped tasks view the same version, so the single cancel below shows in both.
    const auto untyped = awaiter.UntypedTask();
    EXPECT_FALSE(untyped.IsCompleted());
    awaiter.TrySetCanceled();
    EXPECT_EQ(second.Status(), Kelvane::Async::TaskStatus::Canceled);
    EXPECT_EQ(untyped.Status(), Kelvane::Async::TaskStatus::Canceled);
}

TEST_F(MessageBoxTest, SecondClickOfAShowIsIgnored) {
    bool answer = false;
    int continuations = 0;
    // Runs inside Click(Ok). The nested No click reaches a dialog that is already answered, so
    // `answer` stays true, the continuation count stays 1 and the dialog enters the pool once.
    auto caller = AwaitThen(MessageBox::Show("t", "c", "OK", "Cancel"), answer, [&] {
        ++continuations;
        EXPECT_EQ(MessageBox::ActiveCount(), 1) << "still shown during the continuation";
        EXPECT_TRUE(ShownDialogs().front().Click(DialogButton::No)) << "the click reaches the dialog";
    });
    const auto dialog = ShownDialogs().front();
    EXPECT_TRUE(dialog.Click(DialogButton::Ok));
    EXPECT_FALSE(dialog.Click(DialogButton::No)) << "hidden once answered";
    EXPECT_TRUE(caller.IsCompleted());
    EXPECT_TRUE(answer);
    EXPECT_EQ(continuations, 1);
    EXPECT_EQ(MessageBox::ActiveCount(), 0);
    EXPECT_EQ(MessageBox::PooledCount(), 1) << "closed once";
}

TEST_F(MessageBoxTest, CloseAllCancelsAnAwaitingCaller) {
    bool answer = true;
    auto caller = AwaitThen(MessageBox::Show("t", "c", "OK", "Cancel"), answer, [] {});
    // Completes the caller at once, with the cancellation thrown out of its co_await. The dialog
    // itself is kept and goes to the pool.
    MessageBox::CloseAll();
    ASSERT_TRUE(caller.IsCompleted());
    EXPECT_THROW(caller.Result(), Kelvane::OperationCanceledException);
    EXPECT_EQ(MessageBox::ActiveCount(), 0);
    EXPECT_EQ(MessageBox::PooledCount(), 1);
    EXPECT_THAT(ShownLines(), IsEmpty());
}

TEST_F(MessageBoxTest, AnsweredDialogCaughtByCloseAllIsNotCancelled) {
    bool answer = false;
    // CloseAll is called from the continuation, when the dialog has its answer but is still shown.
    // The answer stands, and the dialog is pooled once although both the click and CloseAll would
    // close it.
    auto caller = AwaitThen(MessageBox::Show("t", "c", "OK", "Cancel"), answer, [] { MessageBox::CloseAll(); });
    EXPECT_TRUE(ClickOnly(DialogButton::Ok));
    EXPECT_TRUE(caller.IsCompleted());
    EXPECT_NO_THROW(caller.Result());
    EXPECT_TRUE(answer);
    EXPECT_EQ(MessageBox::PooledCount(), 1);
}

TEST_F(MessageBoxTest, DisposeDestroysPooledAndShownDialogs) {
    auto a = MessageBox::Show("a", "", "OK");
    auto b = MessageBox::Show("b", "", "OK");
    auto pending = MessageBox::Show("c", "", "OK");
    const auto shown = ShownDialogs();
    ASSERT_EQ(shown.size(), 3U);
    for (const auto& dialog : shown) {
        // Picks the dialogs by title, so the order of ShownDialogs does not matter. Answering "a"
        // and "b" gives 2 pooled and 1 active.
        if (dialog.Title() != "c") {
            EXPECT_TRUE(dialog.Click(DialogButton::Ok));
        }
    }
    EXPECT_EQ(MessageBox::PooledCount(), 2);
    EXPECT_EQ(MessageBox::ActiveCount(), 1);

    // Unlike CloseAll, this empties the pool too. The waiting caller is cancelled at once, but the
    // objects leave the scene only with the step below.
    MessageBox::Dispose();
    ASSERT_TRUE(pending.IsCompleted());
    EXPECT_THROW(pending.Result(), Kelvane::OperationCanceledException);
    EXPECT_EQ(MessageBox::ActiveCount(), 0);
    EXPECT_EQ(MessageBox::PooledCount(), 0);
    driver.Step();
    EXPECT_EQ(Zeltra::SceneManager::DontDestroyOnLoadScene().rootCount(), 0U);

    // Dispose is not final: the next Show loads what it needs and works as before.
    auto again = MessageBox::Show("e", "", "OK");
    EXPECT_THAT(ShownLines(), ElementsAre("e |  | [OK]"));
    EXPECT_TRUE(ClickOnly(DialogButton::Ok));
    EXPECT_TRUE(again.Result());
}

TEST_F(MessageBoxTest, MissingTemplateYieldsFalseAtOnceUntilOneIsAdded) {
    UseResources("");
    // Two rounds show that a failed load is not remembered. Each Show tries again and logs two
    // lines, which makes the four expected below.
    for (int i = 0; i < 2; ++i) {
        auto answer = MessageBox::Show("t", "c", "OK", "Cancel");
        ASSERT_TRUE(answer.IsCompleted());
        EXPECT_FALSE(answer.Result());
    }
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error),
                ElementsAre("Failed to load MessageBox prefab from Resources/MessageBox",
                            "Cannot show MessageBox: Prefab is null",
                            "Failed to load MessageBox prefab from Resources/MessageBox",
                            "Cannot show MessageBox: Prefab is null"));
    EXPECT_THAT(ShownLines(), IsEmpty());

    // The target directory exists because UseResources made it even without a template.
    // ReleaseTemplate is not called here: the next Show has to find the file by itself.
    std::filesystem::copy_file(AppResources() / "Prefabs" / "MessageBox.prefab.json",
                               scratch / "Prefabs" / "MessageBox.prefab.json");
    auto answer = MessageBox::Show("t", "c", "OK", "Cancel");
    EXPECT_THAT(ShownLines(), ElementsAre("t | c | [OK] [Cancel]"));
    EXPECT_TRUE(ClickOnly(DialogButton::No));
    EXPECT_FALSE(answer.Result());
}

}  // namespace

namespace {

TEST_F(MessageBoxTest, TemplateWithoutARequiredWidgetYieldsFalse) {
    // The No button has no Text child for its caption, while Ok has one. The template loads, so
    // the failure comes from the check of its widgets and not from a missing file.
    UseResources(R"({"name": "MessageBox", "children": [
        {"name": "Title", "components": [{"type": "Text"}]},
        {"name": "Content", "children": [{"name": "Text", "components": [{"type": "Text"}]}]},
        {"name": "Buttons", "children": [
            {"name": "Ok", "components": [{"type": "Button"}],
             "children": [{"name": "Text", "components": [{"type": "Text"}]}]},
            {"name": "No", "components": [{"type": "Button"}]}]}]})");
    auto answer = MessageBox::Show("t", "c", "OK", "Cancel");
    ASSERT_TRUE(answer.IsCompleted());
    EXPECT_FALSE(answer.Result());
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error),
                ElementsAre("MessageBox prefab is missing required components",
                            "Failed to create MessageBox: MessageBox prefab is missing required components. Please "
                            "check the prefab structure."));
    // The step lets the destroyed clone go. It is looked for in the active scene, whereas the
    // tests above count working dialogs in the DontDestroyOnLoad scene.
    driver.Step();
    EXPECT_EQ(MessageBox::ActiveCount(), 0);
    EXPECT_EQ(Zeltra::SceneManager::GetActiveScene().rootCount(), 0U) << "the broken clone is not left behind";
}

}  // namespace
