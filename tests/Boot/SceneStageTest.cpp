// The start sequence's scene stage through Bootstrap::LoadHotUpdateScene, on the launcher's own boot scene.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Boot/BootFixture.h"
#include "tests/Boot/FakeSceneHandle.h"

namespace BootTest {
namespace {

using DialogTest::DialogButton;
using Kelvane::Async::Task;
using Kelvane::Core::Update::SceneLoadCallbacks;

class SceneStageTest : public BootFixture {
protected:
    void LoadScenesFrom(SceneScript script) {
        Zeltra::SceneManager::RegisterScene("Assets/HotUpdate/Main/Scene/Game.zeltra", [](Zeltra::Scene&) {});
        // The script is captured by value because the handle is started long after LoadScenesFrom
        // has returned.
        scenePackage->loadScene = [this, script](const std::string& location, Zeltra::LoadSceneMode mode, bool,
                                                 unsigned) {
            return std::static_pointer_cast<Kelvane::Packages::SceneHandle>(
                FakeSceneHandle::Start(location, mode, script, events));
        };
        // The callbacks are taken by value and moved on, so they live in the coroutine frame while
        // the load is suspended.
        stages->loadScene = [this](SceneLoadCallbacks callbacks) -> Task<> {
            co_await Bootstrap::LoadHotUpdateScene(scenePackage, Boot().selectedHotScene, std::move(callbacks));
        };
    }

    std::shared_ptr<FakePackage> scenePackage = std::make_shared<FakePackage>("main");
    std::vector<std::string> events;
};

TEST_F(SceneStageTest, TheGameSceneReplacesTheBootSceneAndTheGameIsEntered) {
    LoadScenesFrom({.progressPerFrame = {0.5F, 0.9F}, .failBeforeReady = {}, .failOnActivation = {}});
    StartAndPress();
    std::vector<std::string> percentages;
    ASSERT_TRUE(driver.RunUntil(
        [&] {
            percentages.push_back(Label(&Bootstrap::downloadProgressText));
            return stages->entryCalls == 1;
        },
        20));
    EXPECT_THAT(percentages, testing::IsSupersetOf({"0%", "50%", "100%"}));
    EXPECT_EQ(Zeltra::SceneManager::GetActiveScene().name(), "Assets/HotUpdate/Main/Scene/Game.zeltra");
    EXPECT_EQ(Label(&Bootstrap::updateStatusText), "<gone>") << "the boot scene's widgets close with it";
    EXPECT_THAT(DialogTest::ShownLines(), testing::IsEmpty());
}

TEST_F(SceneStageTest, AFailedLoadIsShownThenTheBootSceneIsReloadedWithANewBootComponent) {
    // Progress starts at 0.9 with no further steps, so the load gets as far as activation and
    // fails there.
    LoadScenesFrom({.initialProgress = 0.9F,
                    .progressPerFrame = {},
                    .failBeforeReady = {},
                    .failOnActivation = "bundle 'game' is damaged"});
    StartAndPress();
    // Kept from before the failure, to prove below that the reload made another component and
    // destroyed this one.
    const auto first = Bootstrap::Instance();
    ASSERT_TRUE(driver.RunUntil([] { return !DialogTest::ShownLines().empty(); }, 20))
        << testing::PrintToString(events) << testing::PrintToString(log.Texts(Zeltra::LogLevel::Error));
    EXPECT_EQ(Label(&Bootstrap::updateStatusText), "场景加载失败");
    EXPECT_EQ(Answer(DialogButton::Ok), "错误 | 场景加载失败: bundle 'game' is damaged | [重试] [Cancel]");

    // The sequence does not look at the result: once the boot scene is back, it enters the game.
    ASSERT_TRUE(driver.RunUntil([&] { return stages->entryCalls == 1; }, 20));
    EXPECT_EQ(Zeltra::SceneManager::GetActiveScene().name(), Kelvane::App::BootScene::Name);
    const auto second = Bootstrap::Instance();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first.IsAlive());
}

}  // namespace
}  // namespace BootTest
