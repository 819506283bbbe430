// The launcher as a player runs it, over the 4g profile: kelvane-launcher (headless) in the client's namespace,
// nginx with HTTPS (a certificate of the test's own CA, handed to the launcher as caBundle) and HTTP/2 in the
// server's. An update downloads and records its version over one connection; the next start finds nothing to
// download; with the server gone it starts from the recorded version; with the main server down the fallback
// serves it.
//
// The package holds no game code, so each run stops at the metadata stage, which needs the assembly list.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LinkProfile.h"
#include "tests/Support/LoopbackPort.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/LaunchLines.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace LinkTest {
namespace {

namespace fs = std::filesystem;
using Kelvane::Testing::ChildProcess;
using Kelvane::Testing::LinkProfile;
using Kelvane::Testing::NginxOptions;
using Kelvane::Testing::NginxServer;
using Kelvane::Testing::TempDirectory;
using Kelvane::Testing::TestCertificates;
using ::testing::HasSubstr;

using Kelvane::Testing::DownloadQuestions;
using Kelvane::Testing::InOrder;
using Kelvane::Testing::Joined;
using Kelvane::Testing::NextStageStops;
using Kelvane::Testing::RecordedVersion;

long BundleRequests(const NginxServer& nginx) {
    const auto log = nginx.AccessLog();
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& line) { return line.find(".bundle ") != std::string::npos; });
}

std::string RandomBytes(std::size_t size, std::uint32_t state) {
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>((state = state * 1664525U + 1013904223U) >> 24);
    return bytes;
}

class SecureUpdateOverLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Several bundles, so that they travel as streams of one connection.
        temp.Write("source/Assets/HotUpdate/Data/Big.bytes", RandomBytes(400'000, 1));
        for (int i = 0; i < 6; ++i) {
            temp.Write(fmt::format("source/Assets/HotUpdate/Part{}/Piece.bytes", i), RandomBytes(30'000, 10 + i));
        }
        temp.Write("source/Assets/HotUpdate/Text/Hello.txt", "hello");
        fs::copy(fs::path(KELVANE_LAUNCHER).parent_path() / "Resources", temp / "Resources",
                 fs::copy_options::recursive);
        fs::create_directories(temp / "Resources" / "EncryptConfigs");
        fs::create_directories(temp / "builtin");
        const auto key = (temp / "Resources" / "EncryptConfigs" / "AesConfig.asset.json").string();
        Pack({"keygen", "--scheme", "aes", "--out", key});
        Pack({"build", (temp / "source").string(), "--out", (temp / "server").string(), "--version", "1.0",
              "--platform", "StandaloneLinux64", "--scheme", "aes", "--config", key, "--unsigned"});
        ASSERT_NO_THROW(link = std::make_unique<LinkProfile>("4g"));
        certificates = std::make_unique<TestCertificates>(std::vector<std::string>{link->ServerAddress()});
        nginx = std::make_unique<NginxServer>(temp / "server", NginxOptions{.address = link->ServerAddress(),
                                                                            .launchPrefix = link->OnServer({}),
                                                                            .certificate = certificates->Certificate(),
                                                                            .key = certificates->Key(),
                                                                            .http2 = true});
    }

    static void Pack(const std::vector<std::string>& arguments) {
        const auto result = Kelvane::Testing::RunProgram(KELVANE_PACK, arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // The launcher in the client's namespace; `extra` are more boot settings.
    std::unique_ptr<ChildProcess> Launch(const fs::path& dataDir, int maxDialogs, const std::string& main,
                                         std::vector<std::string> extra = {}) const {
        auto command = link->OnClient({KELVANE_LAUNCHER, "--headless", "--data-dir", dataDir.string(), "--resources",
                                       (temp / "Resources").string(), "--packages", (temp / "builtin").string(),
                                       "--encryptionOption", "Aes", "--defaultHostServer", main, "--caBundle",
                                       certificates->Ca().string(), "--max-dialogs", std::to_string(maxDialogs)});
        command.insert(command.end(), extra.begin(), extra.end());
        const auto program = command.front();
        command.erase(command.begin());
        return std::make_unique<ChildProcess>(program, command);
    }

    std::vector<fs::path> ServedBundles() const {
        std::vector<fs::path> bundles;
        for (const auto& entry : fs::directory_iterator(temp / "server" / "StandaloneLinux64" / "main"))
            if (entry.path().extension() == ".bundle") bundles.push_back(entry.path());
        return bundles;
    }

    std::string Prompt() const { return Kelvane::Testing::DownloadPrompt(ServedBundles()); }

    // Every served bundle is in the cache with the server's bytes.
    void ExpectEveryBundleCached(const fs::path& dataDir) const {
        ASSERT_GT(ServedBundles().size(), 3U);
        for (const auto& bundle : ServedBundles()) {
            const auto cached = dataDir / "Packages" / "main" / bundle.filename();
            EXPECT_EQ(Kelvane::Testing::ReadText(cached), Kelvane::Testing::ReadText(bundle)) << cached;
        }
    }

    TempDirectory temp{"kelvane-link-launch"};
    std::unique_ptr<LinkProfile> link;
    std::unique_ptr<TestCertificates> certificates;
    std::unique_ptr<NginxServer> nginx;
};

TEST_F(SecureUpdateOverLinkTest, DownloadsOverOneConnectionThenNeedsNothingThenStartsWithoutTheServer) {
    const auto data = temp / "data";
    auto first = Launch(data, 1, nginx->Url(""));
    first->Finish();
    EXPECT_TRUE(InOrder(first->Lines(), {"press: start", "status: 正在更新资源清单...", Prompt(), "answer: ok",
                                         "status: 正在下载...", "progress: 100%", NextStageStops}))
        << Joined(first->Lines());
    EXPECT_EQ(RecordedVersion(data), "1.0");
    ExpectEveryBundleCached(data);
    // The version request, the manifest and every bundle: one connection, HTTP/2 throughout.
    EXPECT_EQ(nginx->ConnectionCount(), 1U) << Joined(nginx->AccessLog());
    EXPECT_THAT(nginx->Protocols(), ::testing::Each(std::string("HTTP/2.0")));
    EXPECT_EQ(BundleRequests(*nginx), static_cast<long>(ServedBundles().size()));

    auto second = Launch(data, 1, nginx->Url(""));
    second->Finish();
    EXPECT_TRUE(InOrder(second->Lines(), {"press: start", "status: 正在更新资源清单...", NextStageStops}))
        << Joined(second->Lines());
    EXPECT_EQ(DownloadQuestions(second->Lines()), 0) << Joined(second->Lines());
    EXPECT_EQ(BundleRequests(*nginx), static_cast<long>(ServedBundles().size())) << "nothing was to download";

    const auto url = nginx->Url("");
    nginx.reset();
    auto offline = Launch(data, 1, url);
    offline->Finish();
    EXPECT_TRUE(InOrder(offline->Lines(), {"press: start", NextStageStops})) << Joined(offline->Lines());
    EXPECT_EQ(DownloadQuestions(offline->Lines()), 0) << Joined(offline->Lines());
    const auto log = Kelvane::Testing::ReadText(data / "Player.log");
    EXPECT_THAT(log, HasSubstr("[Warning] [Bootstrap] 远端资源版本获取失败 (Package 'main': 'main.version' could not "
                               "be fetched from the server: "));
    EXPECT_THAT(log, HasSubstr(")，已使用本地缓存清单版本 1.0 在弱联网模式下启动游戏。"));
}

TEST_F(SecureUpdateOverLinkTest, WithTheMainServerDownTheFallbackServes) {
    const auto data = temp / "data";
    // Nothing listens on the main server's port; the fallback is the package's folder on nginx.
    const auto deadMain = fmt::format("https://{}:{}/", link->ServerAddress(), Kelvane::Testing::UnusedLoopbackPort());
    auto launcher =
        Launch(data, 1, deadMain,
               {"--useDefaultAsFallback", "false", "--fallbackHostServer", nginx->Url("StandaloneLinux64/main")});
    launcher->Finish();
    EXPECT_TRUE(InOrder(launcher->Lines(), {"press: start", Prompt(), "answer: ok", "progress: 100%", NextStageStops}))
        << Joined(launcher->Lines());
    EXPECT_EQ(RecordedVersion(data), "1.0");
    ExpectEveryBundleCached(data);
    EXPECT_THAT(nginx->Protocols(), ::testing::Each(std::string("HTTP/2.0")));
}

}  // namespace
}  // namespace LinkTest
