// Through the application: kelvane-pack builds a package, kelvane-cdn serves it, kelvane-launcher (headless, its
// own data directory) updates from it after asking, records the version, and goes on to the next stage; killed
// right after an update it keeps the version, and with the server gone it starts in weak-network mode.
//
// The package holds no game code, so each run stops at the metadata stage, which needs the assembly list.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LaunchLines.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace WireTest {
namespace {

namespace fs = std::filesystem;
using Kelvane::Testing::ChildProcess;
using Kelvane::Testing::TempDirectory;
using ::testing::HasSubstr;

using Kelvane::Testing::DownloadQuestions;
using Kelvane::Testing::InOrder;
using Kelvane::Testing::Joined;
using Kelvane::Testing::NextStageStops;
using Kelvane::Testing::RecordedVersion;

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.Write("source/Assets/HotUpdate/Data/Big.bytes", BigBytes());
        temp.Write("source/Assets/HotUpdate/Text/Hello.txt", "hello");
        const auto launcherResources = fs::path(KELVANE_LAUNCHER).parent_path() / "Resources";
        fs::copy(launcherResources, temp / "Resources", fs::copy_options::recursive);
        fs::create_directories(temp / "Resources" / "EncryptConfigs");
        fs::create_directories(temp / "builtin");
        const auto key = (temp / "Resources" / "EncryptConfigs" / "AesConfig.asset.json").string();
        Pack({"keygen", "--scheme", "aes", "--out", key});
        // A desktop Linux player's folder, the one the launcher asks for on this machine.
        Pack({"build", "--unsigned", (temp / "source").string(), "--out", (temp / "server").string(), "--version",
              "1.0", "--platform", "StandaloneLinux64", "--scheme", "aes", "--config", key});
        cdn = std::make_unique<ChildProcess>(
            KELVANE_CDN, std::vector<std::string>{"--root", (temp / "server").string(), "--port", "0", "--quiet"});
        ASSERT_TRUE(cdn->WaitForLine("http://127.0.0.1:")) << "kelvane-cdn did not start";
        cdnUrl = cdn->Lines().front();
    }

    static std::string BigBytes() {
        std::string bytes(300'000, '\0');
        std::uint32_t state = 12345;
        for (auto& byte : bytes) byte = static_cast<char>((state = state * 1664525U + 1013904223U) >> 24);
        return bytes;
    }

    static void Pack(const std::vector<std::string>& arguments) {
        const auto result = Kelvane::Testing::RunProgram(KELVANE_PACK, arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    std::unique_ptr<ChildProcess> Launch(const fs::path& dataDir, int maxDialogs) const {
        return std::make_unique<ChildProcess>(
            KELVANE_LAUNCHER,
            std::vector<std::string>{"--headless", "--data-dir", dataDir.string(), "--resources",
                                     (temp / "Resources").string(), "--packages", (temp / "builtin").string(),
                                     "--encryptionOption", "Aes", "--defaultHostServer", cdnUrl, "--max-dialogs",
                                     std::to_string(maxDialogs)});
    }

    fs::path ServedPackage() const { return temp / "server" / "StandaloneLinux64" / "main"; }

    std::vector<fs::path> ServedBundles() const {
        std::vector<fs::path> bundles;
        for (const auto& entry : fs::directory_iterator(ServedPackage()))
            if (entry.path().extension() == ".bundle") bundles.push_back(entry.path());
        return bundles;
    }

    // The download prompt for every bundle the server has.
    std::string Prompt() const { return Kelvane::Testing::DownloadPrompt(ServedBundles()); }

    TempDirectory temp{"kelvane-launch"};
    std::unique_ptr<ChildProcess> cdn;
    std::string cdnUrl;  // "http://127.0.0.1:<port>/"
};

TEST_F(LaunchTest, AFirstRunAsksDownloadsRecordsAndReachesTheNextStage) {
    const auto data = temp / "data";
    auto launcher = Launch(data, 2);
    const int status = launcher->Finish();
    const auto& lines = launcher->Lines();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // A status replaced within one frame is never shown; these stay for a frame at least (a pause, a wait for
    // the player or for the next frame follows each).
    EXPECT_TRUE(
        InOrder(lines, {"press: start", "status: 正在更新资源清单...", "status: 正在检查需要下载的资源...", Prompt(),
                        "answer: ok", "status: 正在下载...", "progress: 100%", NextStageStops, "answer: ok",
                        // the next attempt finds everything cached: no question, no download
                        "status: 正在更新资源清单...", NextStageStops,
                        "headless: 2 dialogs answered and the launcher still asks; giving up (raise "
                        "--max-dialogs to allow more)"}))
        << Joined(lines);
    EXPECT_EQ(DownloadQuestions(lines), 1) << Joined(lines);

    EXPECT_EQ(RecordedVersion(data), "1.0");
    ASSERT_FALSE(ServedBundles().empty());
    for (const auto& bundle : ServedBundles()) {
        const auto cached = data / "Packages" / "main" / bundle.filename();
        EXPECT_EQ(Kelvane::Testing::ReadText(cached), Kelvane::Testing::ReadText(bundle)) << cached;
    }
}

TEST_F(LaunchTest, KilledRightAfterAnUpdateItKeepsTheVersionAndStartsWithoutTheServerInWeakNetworkMode) {
    const auto data = temp / "data";
    auto online = Launch(data, 5);
    // The first line certainly shown after the update has recorded the version: the next stage's failure.
    ASSERT_TRUE(online->WaitForLine(NextStageStops)) << Joined(online->Lines());
    const int killed = online->Kill(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << "the launcher ended by itself: " << Joined(online->Lines());
    EXPECT_TRUE(InOrder(online->Lines(), {Prompt(), "answer: ok", "status: 正在下载..."})) << Joined(online->Lines());
    EXPECT_EQ(RecordedVersion(data), "1.0");

    const auto stopped = cdn->Kill(SIGTERM);
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
    auto offline = Launch(data, 1);
    offline->Finish();
    const auto& lines = offline->Lines();
    EXPECT_TRUE(InOrder(lines, {"press: start", NextStageStops})) << Joined(lines);
    // The online path would show its manifest update through the half-second pause after it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "status: 正在更新资源清单..."), 0) << Joined(lines);
    EXPECT_EQ(DownloadQuestions(lines), 0) << Joined(lines);
    const auto log = Kelvane::Testing::ReadText(data / "Player.log");
    EXPECT_THAT(log, HasSubstr("[Warning] [Bootstrap] 远端资源版本获取失败 (Package 'main': 'main.version' could not "
                               "be fetched from the server: "));
    EXPECT_THAT(log, HasSubstr("Connection refused for " + cdnUrl + "StandaloneLinux64/main/main.version?t="));
    EXPECT_THAT(log, HasSubstr(")，已使用本地缓存清单版本 1.0 在弱联网模式下启动游戏。"));
}

TEST_F(LaunchTest, WithoutTheServerARecordedVersionWithAFileGoneAsksToGoOnline) {
    const auto data = temp / "data";
    auto online = Launch(data, 5);
    ASSERT_TRUE(online->WaitForLine(NextStageStops)) << Joined(online->Lines());
    online->Kill(SIGKILL);
    ASSERT_EQ(RecordedVersion(data), "1.0");
    ASSERT_FALSE(ServedBundles().empty());
    ASSERT_TRUE(fs::remove(data / "Packages" / "main" / ServedBundles().front().filename()));  // one bundle lost

    cdn->Kill(SIGTERM);
    auto offline = Launch(data, 1);
    offline->Finish();
    // The dialog's text, and beneath it why the server could not be used.
    EXPECT_TRUE(InOrder(
        offline->Lines(),
        {"press: start", "dialog: 警告 | 本地资源不完整，需要联网更新资源！ / Cause: connection refused (" + cdnUrl +
                             "StandaloneLinux64/main/main.version); nothing listens there: "
                             "start the server, or check the port in defaultHostServer. | [OK]"}))
        << Joined(offline->Lines());
}

}  // namespace
}  // namespace WireTest
