// The application's CDN configuration component: its URL per platform and its creation handler's log lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Assets/Scripts/BootstrapZeltraCDNConfig.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Support/TestDriver.h"
#include "Runtime/Bootstrap.h"

namespace {

using ::testing::ElementsAre;
using Zeltra::RuntimePlatform;

class CdnConfigTest : public testing::Test {
protected:
    ~CdnConfigTest() override { Zeltra::Application::SetPlatformOverride(std::nullopt); }

    Zeltra::TestDriver driver;
    Zeltra::LogCapture log;
};

TEST_F(CdnConfigTest, TheUrlFollowsThePlatformTheBucketAndTheBuildVersion) {
    const std::string base = "https://cdn.example.com/client_api/v1/buckets/00000000-0000-0000-0000-000000000000"
                             "/entry_by_path/content/?path=";
    const struct {
        RuntimePlatform platform;
        std::string url;
    } cases[] = {
        {RuntimePlatform::Android, base + "/Android/main/251014808"},
        {RuntimePlatform::IPhonePlayer, base + "/IPhone/main/251014808"},
        {RuntimePlatform::WebGLPlayer, base + "/WebGL/main/251014808"},
        {RuntimePlatform::WindowsPlayer, base + "/PC/main/251014808"},
        {RuntimePlatform::LinuxEditor, base + "/PC/main/251014808"},
    };
    BootstrapZeltraCDNConfig config;
    for (const auto& c : cases) {
        Zeltra::Application::SetPlatformOverride(c.platform);
        EXPECT_EQ(config.GetHostServerURL(), c.url) << Zeltra::PlatformName(c.platform);
    }
    config.bucketId = "b-42";
    config.buildVersion = "7";
    config.cdnApiHost = "assets.test";
    Zeltra::Application::SetPlatformOverride(RuntimePlatform::Android);
    EXPECT_EQ(config.GetHostServerURL(),
              "https://assets.test/client_api/v1/buckets/b-42/entry_by_path/content/?path=/Android/main/7");
}

TEST_F(CdnConfigTest, CreationReportsTheUrlOnlyWhenABootComponentIsOpen) {
    Zeltra::Application::SetPlatformOverride(RuntimePlatform::IPhonePlayer);
    Zeltra::SceneManager::RegisterScene(
        "Alone", [](Zeltra::Scene& scene) { scene.CreateGameObject("Cdn")->AddComponent<BootstrapZeltraCDNConfig>(); });
    Zeltra::SceneManager::RegisterScene("WithBoot", [](Zeltra::Scene& scene) {
        scene.CreateGameObject("Cdn")->AddComponent<BootstrapZeltraCDNConfig>();
        scene.CreateGameObject("Bootstrap")->AddComponent<Kelvane::Core::Bootstrap>();
    });

    Zeltra::SceneManager::LoadScene("Alone");
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error), ElementsAre("[BootstrapZeltraCDNConfig] 未找到Bootstrap组件！"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info), ::testing::IsEmpty());

    log.Clear();
    Zeltra::SceneManager::LoadScene("WithBoot");
    const auto boot = Kelvane::Core::Bootstrap::Instance();
    const std::string hostBefore = boot->defaultHostServer;
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Error), ::testing::IsEmpty());
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Info),
                ElementsAre("[BootstrapZeltraCDNConfig] Zeltra CDN地址已设置: "
                            "https://cdn.example.com/client_api/v1/buckets/00000000-0000-0000-0000-000000000000"
                            "/entry_by_path/content/?path=/IPhone/main/251014808"));
    EXPECT_EQ(boot->defaultHostServer, hostBefore) << "the boot component's settings are left as they are";
}

}  // namespace
