// The headless front end on a real boot scene, its frames driven by the test driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "App/HeadlessFrontEnd.h"
#include "Platform/Zeltra/Application.h"
#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/Engine.h"
#include "Platform/Zeltra/SceneManager.h"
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

class HeadlessFrontEndTest : public BootFixture {
public:
    // Runs frames with the front end until the application quits; the front end's lines.
    std::vector<std::string> RunHeadless(std::vector<DialogButton> answers, int maxDialogs) {
        std::ostringstream out;
        HeadlessFrontEnd frontEnd(out, errors, std::move(answers), maxDialogs);
        Zeltra::Engine::SetInputCallback([&] { frontEnd.ProcessInput(); });
        Zeltra::Engine::SetRenderCallback([&] { frontEnd.Render(); });
        driver.Start(Kelvane::App::BootScene::Name);
        EXPECT_TRUE(driver.RunUntil([] { return Zeltra::Application::isQuitting(); }, 200));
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
    EXPECT_THAT(RunHeadless({DialogButton::No}, 5),
                ElementsAre("press: start", "version: v0.1.0.7", "status: 正在检查需要下载的资源...", prompt,
                            "answer: no", prompt, "answer: ok", "status: 正在加载场景...", "progress: 100%",
                            "game: entry point called"));
    EXPECT_EQ(Zeltra::Application::exitCode(), 0);
    EXPECT_EQ(stages->entryCalls, 1);
}

// A failed scene load reloads the boot scene, which brings a new boot component: the run still ends at the entry
// point instead of waiting forever.
TEST_F(HeadlessFrontEndTest, EndsAtTheEntryPointAfterAFailedSceneLoadReloadedTheBootScene) {
    stages->loadScene = [](SceneLoadCallbacks callbacks) -> Task<> {
        callbacks.OnStatusUpdate(SceneLoadStatus::Failed);
        co_await callbacks.OnError(std::make_exception_ptr(Kelvane::InvalidOperationException("no scene")));
        co_await Zeltra::SceneManager::LoadSceneAsync(Kelvane::App::BootScene::Name);
    };
    const auto lines = RunHeadless({}, 5);
    EXPECT_THAT(lines, Contains("dialog: 错误 | 场景加载失败: no scene | [重试] [Cancel]"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "game: entry point called");
    EXPECT_EQ(Zeltra::Application::exitCode(), 0);
    EXPECT_EQ(stages->entryCalls, 1);
}

TEST_F(HeadlessFrontEndTest, QuitsWithTheApplicationsCodeOnAnEscapingError) {
    configure = [](Bootstrap& bootstrap) { bootstrap.versionText = nullptr; };
    Reset();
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
    std::string written;

protected:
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
        driver.Step(5);
        Zeltra::Engine::SetInputCallback({});
        Zeltra::Engine::SetRenderCallback({});
        EXPECT_EQ(Zeltra::Application::exitCode(), HeadlessFrontEnd::OutputFailedExitCode);
        EXPECT_EQ(failures.str(), "kelvane-launcher: cannot write the headless report to stdout (write error); "
                                  "stopping.\n");
        EXPECT_EQ(buffer.written, c.writtenBefore);
        if (c.budget == 0) {
            EXPECT_TRUE(Boot().startButton->IsClickable()) << "nothing is pressed that the report could not show";
        }
    }
}

}  // namespace
}  // namespace BootTest
