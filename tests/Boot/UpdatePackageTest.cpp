// The package update pipeline over a package whose operations are scripted: statuses, callbacks, the recorded
// version, the weak-network path and every failure row. Each operation completes one frame after it starts.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Scheduler.h"
#include "Platform/Packages/FileSystemParameters.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "Platform/Zeltra/Engine/Time.h"
#include "tests/Boot/BootFixture.h"
#include "tests/Boot/UpdateReports.h"
#include "tests/Support/TempDirectory.h"

namespace BootTest {
namespace {

using Kelvane::Async::Task;
using Kelvane::Core::Update::PackageInitializationCallbacks;
using Kelvane::Core::Update::PackageInitializationStatus;
using Kelvane::Core::Update::TargetPlatform;
using Kelvane::Packages::AsyncOperation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace Packages = Kelvane::Packages;

// The line every update of a configuration without release keys logs first.
const std::string Unverified =
    "[Bootstrap] No release key is configured (boot setting releasePublicKeys): the update channel of package 'main' "
    "is not verified, and any release the server names is taken.";

// Finishes `operation` at the next frame: with `error` as its failure, or successfully when it is empty.
template <typename Operation>
std::shared_ptr<Operation> FinishNextFrame(std::shared_ptr<Operation> operation, std::string error,
                                           std::function<void()> onSuccess = {}) {
    operation->MarkProcessing();
    // The closure holds a shared pointer, so the operation lives until it has been finished even
    // if the caller drops it.
    Kelvane::Async::Scheduler::Main().Post([operation, error = std::move(error), onSuccess] {
        // The error is looked at first, so a scripted failure wins and `onSuccess` does not run.
        if (!error.empty()) {
            operation->Fail(error);
        } else if (onSuccess) {
            // The callback has to finish the operation itself, because Succeed is not called on
            // this branch.
            onSuccess();
        } else {
            operation->Succeed();
        }
    });
    return operation;
}

// A download in two steps: BeginDownload reports one progress snapshot at half of the totals, and
// the next frame ends it with the scripted error or with success. No bytes are moved.
class ScriptedDownloader final : public Packages::Downloader {
public:
    ScriptedDownloader(std::int32_t files, std::int64_t bytes, std::string error)
        : Downloader("main", files, bytes), _error(std::move(error)) {}
    void BeginDownload() override {
        // Integer halves: 4 files and 4096 bytes report 2 and 2048, while 1 file and 10 bytes
        // report 0 and 5.
        ReportProgress(TotalDownloadCount() / 2, TotalDownloadBytes() / 2);
        // shared_from_this needs the downloader to be owned by a shared pointer, which
        // CreateDownloader sees to with make_shared.
        FinishNextFrame(std::static_pointer_cast<AsyncOperation>(shared_from_this()), _error);
    }

private:
    std::string _error;
};

// What each operation of the package does; everything succeeds unless a test says otherwise.
struct Script {
    std::string initializeError;
    std::string remoteVersion = "2.0";
    std::string versionError;
    std::map<std::string, std::string> manifestErrors;  // by version
    std::int32_t files = 0;
    std::int64_t bytes = 0;
    std::string downloadError;
    std::string clearError;

    Script& InitializeFails(std::string error) { return Set(initializeError, std::move(error)); }
    Script& RemoteVersion(std::string version) { return Set(remoteVersion, std::move(version)); }
    Script& VersionFails(std::string error) { return Set(versionError, std::move(error)); }
    Script& ManifestFails(const std::string& version, std::string error) {
        manifestErrors[version] = std::move(error);
        return *this;
    }
    Script& Missing(std::int32_t fileCount, std::int64_t byteCount) {
        files = fileCount;
        bytes = byteCount;
        return *this;
    }
    Script& DownloadFails(std::string error) { return Set(downloadError, std::move(error)); }
    Script& ClearFails(std::string error) { return Set(clearError, std::move(error)); }

private:
    // Returns the script so that settings can be chained on a temporary, as in Script().Missing(1,
    // 5).DownloadFails(...). The reference is only good within that expression; Update and the
    // case tables copy the script out of it.
    Script& Set(std::string& field, std::string value) {
        field = std::move(value);
        return *this;
    }
};

class ScriptedPackage final : public Packages::Package {
public:
    ScriptedPackage(std::string name, Script behaviour) : script(std::move(behaviour)), _name(std::move(name)) {}
    const std::string& PackageName() const override { return _name; }

    std::shared_ptr<AsyncOperation> InitializeAsync(Packages::InitializeParameters parameters) override {
        calls.push_back("Initialize");
        opened = std::move(parameters);
        return FinishNextFrame(std::make_shared<AsyncOperation>(), script.initializeError);
    }
    std::shared_ptr<Packages::RequestVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks,
                                                                                  int timeout) override {
        calls.push_back(fmt::format("RequestVersion {} {}", appendTimeTicks, timeout));
        auto request = std::make_shared<Packages::RequestVersionOperation>();
        return FinishNextFrame(request, script.versionError,
                               [request, version = script.remoteVersion] { request->SucceedWith(version); });
    }
    std::shared_ptr<AsyncOperation> UpdatePackageManifestAsync(std::string version, int timeout) override {
        calls.push_back(fmt::format("UpdateManifest {} {}", version, timeout));
        const auto error = script.manifestErrors.find(version);
        return FinishNextFrame(std::make_shared<AsyncOperation>(),
                               error == script.manifestErrors.end() ? "" : error->second);
    }
    // The release channel is tested end to end (tests/Channel); these updates name no release key.
    std::shared_ptr<Packages::RequestReleaseOperation> RequestReleaseRecordAsync(bool, int, std::size_t) override {
        calls.push_back("RequestRelease");
        return FinishNextFrame(std::make_shared<Packages::RequestReleaseOperation>(), "not scripted");
    }
    std::shared_ptr<AsyncOperation> UpdatePinnedManifestAsync(std::string version, int timeout,
                                                              const Packages::ManifestPin&) override {
        calls.push_back(fmt::format("UpdatePinnedManifest {} {}", version, timeout));
        return FinishNextFrame(std::make_shared<AsyncOperation>(), "not scripted");
    }
    std::shared_ptr<Packages::Downloader> CreateDownloader(int concurrent, int retries) override {
        calls.push_back(fmt::format("CreateDownloader {} {}", concurrent, retries));
        return std::make_shared<ScriptedDownloader>(script.files, script.bytes, script.downloadError);
    }
    std::shared_ptr<AsyncOperation> ClearCacheFilesAsync(Packages::ClearCacheMode) override {
        calls.push_back("ClearCacheFiles");
        return FinishNextFrame(std::make_shared<AsyncOperation>(), script.clearError);
    }
    bool IsLocationKnown(const std::string&) const override { return false; }
    std::shared_ptr<Packages::AssetHandle> LoadTextAssetAsync(const std::string&) override { return nullptr; }
    std::shared_ptr<Packages::SceneHandle> LoadSceneAsync(const std::string&, Zeltra::LoadSceneMode, bool,
                                                          unsigned) override {
        return nullptr;
    }
    std::string GetPackageVersion() const override { return {}; }

    Script script;
    std::vector<std::string> calls;
    // Empty until InitializeAsync has been called, so dereference it only after an update that got
    // that far.
    std::optional<Packages::InitializeParameters> opened;

private:
    std::string _name;
};

class UpdatePackageTest : public BootFixture {
public:
    UpdatePackageTest() : _previousPrefs(Zeltra::PlayerPrefs::File()) {
        // A file of the test's own: the tests run side by side in processes of their own.
        Zeltra::PlayerPrefs::SetFile(_prefs / "PlayerPrefs.json");
        Zeltra::PlayerPrefs::DeleteAll();
        Zeltra::Application::SetPlatformOverride(Zeltra::RuntimePlatform::LinuxPlayer);
        Zeltra::Application::SetReachabilityOverride(Zeltra::NetworkReachability::ReachableViaLocalAreaNetwork);
    }

    // Runs UpdatePackage on a package of `name` to its end; its result.
    std::optional<bool> Update(Script script, std::optional<bool> promptAnswer = true, std::string name = "main") {
        if (!started) driver.Start(Kelvane::App::BootScene::Name);
        started = true;
        package = std::make_shared<ScriptedPackage>(name, std::move(script));
        stages->packageManager.packages[name] = package;
        auto update = Bootstrap::UpdatePackage(package, reports.Callbacks(promptAnswer),
                                               Kelvane::Core::Encrypt::EncryptionOption::Xor);
        // The recorded version is saved on the executor: each frame waits for file work first.
        for (int frame = 0; frame < 200 && !update.IsCompleted(); ++frame) driver.StepAfterFileWork();
        if (!update.IsCompleted()) return std::nullopt;
        return update.Result();
    }

    ~UpdatePackageTest() override {
        Zeltra::PlayerPrefs::Flush();
        Zeltra::PlayerPrefs::SetFile(_previousPrefs);
    }

    bool started = false;
    std::shared_ptr<ScriptedPackage> package;
    Reports reports;

private:
    Kelvane::Testing::TempDirectory _prefs{"kelvane-update-prefs"};
    std::filesystem::path _previousPrefs;
};

TEST_F(UpdatePackageTest, OnlineWithDownloadReportsEveryStageAndRecordsTheVersion) {
    EXPECT_EQ(Update(Script().Missing(4, 4096)), true);
    EXPECT_THAT(reports.lines,
                ElementsAre("正在初始化资源包...", "正在获取资源包版本...", "version 2.0", "正在更新资源清单...",
                            "正在检查需要下载的资源...", "prompt 4 4096", "正在下载资源...", "start",
                            "progress 2/4 2048/4096", "complete", "资源包初始化完成"));
    EXPECT_THAT(package->calls,
                ElementsAre("Initialize", "RequestVersion true 60", "UpdateManifest 2.0 60", "CreateDownloader 64 3"));
    EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), "2.0");
    Zeltra::PlayerPrefs::Reload();
    EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), "2.0") << "flushed to the preferences file";
}

TEST_F(UpdatePackageTest, ManifestUpdateIsFollowedByHalfASecondOfGameTime) {
    double updatingAt = -1;
    double checkingAt = -1;
    auto callbacks = reports.Callbacks();
    driver.Start(Kelvane::App::BootScene::Name);
    Zeltra::Time::SetTimeScale(0.5);  // game time runs at half speed: the pause takes a second of frames
    package = std::make_shared<ScriptedPackage>("main", Script());
    callbacks.OnStatusUpdate = [&](PackageInitializationStatus status) {
        if (status == PackageInitializationStatus::UpdatingManifest) updatingAt = Zeltra::Time::time();
        if (status == PackageInitializationStatus::CheckingUpdate) checkingAt = Zeltra::Time::time();
    };
    auto update = Bootstrap::UpdatePackage(package, callbacks, Kelvane::Core::Encrypt::EncryptionOption::Xor);
    for (int frame = 0; frame < 400 && !update.IsCompleted(); ++frame) driver.StepAfterFileWork();
    ASSERT_TRUE(update.IsCompleted());
    EXPECT_GE(checkingAt - updatingAt, 0.5);
    EXPECT_LT(checkingAt - updatingAt, 0.5 + 3 * driver.deltaSeconds());
}

TEST_F(UpdatePackageTest, OnlinePathsWithoutADialog) {
    // Nothing to download: no prompt, no start or completion, the version still recorded.
    EXPECT_EQ(Update(Script()), true);
    EXPECT_THAT(reports.lines, ElementsAre("正在初始化资源包...", "正在获取资源包版本...", "version 2.0",
                                           "正在更新资源清单...", "正在检查需要下载的资源...", "资源包初始化完成"));
    EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), "2.0");

    // No prompt callback: the download goes ahead without asking.
    reports.lines.clear();
    // A second run in the same scene, with 2.0 already recorded; the newer remote version has to
    // replace it. The nullopt leaves OnDownloadPrompt unset.
    EXPECT_EQ(Update(Script().RemoteVersion("3.0").Missing(1, 10), std::nullopt), true);
    EXPECT_THAT(reports.lines, ElementsAre("正在初始化资源包...", "正在获取资源包版本...", "version 3.0",
                                           "正在更新资源清单...", "正在检查需要下载的资源...", "正在下载资源...",
                                           "start", "progress 0/1 5/10", "complete", "资源包初始化完成"));
    EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), "3.0");
}

// A server that names an older version than the device runs takes the game back to it, and the log says so.
TEST_F(UpdatePackageTest, AnOlderVersionFromTheServerIsLoggedAsAStepBack) {
    struct Case {
        std::string recorded;
        std::string served;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases{
        {"2.0",
         "1.0",
         {Unverified, "[Bootstrap] The server names version 1.0 of package 'main', older than the version 2.0 this "
                      "device runs: the game goes back to 1.0."}},
        {"1.0", "2.0", {Unverified}},
        {"2.0", "2.0", {Unverified}},
        {"", "1.0", {Unverified}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded + " -> " + c.served);
        Zeltra::PlayerPrefs::DeleteAll();
        if (!c.recorded.empty()) Zeltra::PlayerPrefs::SetString("GAME_VERSION_main", c.recorded);
        log.Clear();
        EXPECT_EQ(Update(Script().RemoteVersion(c.served)), true);
        EXPECT_EQ(log.Texts(Zeltra::LogLevel::Warning), c.warnings);
        EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), c.served);
    }
}

// Declining gives the same false result as a failure, and the package is destroyed as well; the
// missing error line is what sets the two apart. The key stays absent although version 2.0 was
// fetched, so the version must not be recorded before the download is settled.
TEST_F(UpdatePackageTest, DeclinedDownloadEndsWithoutAnErrorAndDestroysThePackage) {
    EXPECT_EQ(Update(Script().Missing(2, 20), false), false);
    EXPECT_THAT(reports.lines, ElementsAre("正在初始化资源包...", "正在获取资源包版本...", "version 2.0",
                                           "正在更新资源清单...", "正在检查需要下载的资源...", "prompt 2 20"));
    EXPECT_THAT(stages->packageManager.calls, ElementsAre("DestroyPackage main"));
    EXPECT_FALSE(Zeltra::PlayerPrefs::HasKey("GAME_VERSION_main"));
}

TEST_F(UpdatePackageTest, WeakNetworkStartsFromTheRecordedVersion) {
    Zeltra::PlayerPrefs::SetString("GAME_VERSION_main", "1.5");
    Zeltra::Application::SetReachabilityOverride(Zeltra::NetworkReachability::NotReachable);
    EXPECT_EQ(Update(Script().VersionFails("HTTP 403 Forbidden for http://127.0.0.1/v")), true);
    EXPECT_THAT(reports.lines, ElementsAre("正在初始化资源包...", "正在获取资源包版本...", "正在检查需要下载的资源...",
                                           "资源包初始化完成"));
    EXPECT_THAT(package->calls,
                ElementsAre("Initialize", "RequestVersion true 60", "UpdateManifest 1.5 60", "CreateDownloader 64 3"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Warning),
                ElementsAre(Unverified,
                            "[Bootstrap] The version request of package 'main' failed: URL http://127.0.0.1/v, "
                            "status HTTP 403 Forbidden, error: HTTP 403 Forbidden for http://127.0.0.1/v",
                            "[Bootstrap] 远端资源版本获取失败 (HTTP 403 Forbidden for http://127.0.0.1/v)，已使用本地"
                            "缓存清单版本 1.5 在弱联网模式下启动游戏。"));
    EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), "1.5");
    EXPECT_THAT(stages->packageManager.calls, IsEmpty()) << "a ready package is kept";
}

TEST_F(UpdatePackageTest, EveryFailureReachesOnErrorAndDestroysThePackage) {
    struct Case {
        const char* name;
        Script script;
        std::string recorded;  // the recorded version, if any
        std::string error;     // what OnError receives
        std::string cause;     // the line of cause it carries: the version request failed for the network
    };
    const std::string refused = "HTTP 403 Forbidden for http://127.0.0.1/StandaloneLinux64/main/main.version";
    const std::string versionUrl = "(http://127.0.0.1/StandaloneLinux64/main/main.version)";
    const std::vector<Case> cases{
        {"initialization", Script().InitializeFails("no cache root"), "", "no cache root", ""},
        {"version, not the network", Script().VersionFails(refused), "1.0", refused, ""},
        {"version 404, nothing recorded", Script().VersionFails("HTTP 404 Not Found"), "",
         "没有找到本地资源版本记录，需要联网更新资源！",
         "Cause: HTTP 404 Not Found for the version file " + versionUrl +
             ": unknown package 'main' on that server; check packageName and that defaultHostServer is the root of "
             "the server tree."},
        {"recorded manifest gone",
         Script().VersionFails("Connection refused").ManifestFails("1.0", "no manifest 1.0 in the cache"), "1.0",
         "加载本地资源清单失败，需要联网更新资源！ no manifest 1.0 in the cache",
         "Cause: connection refused " + versionUrl +
             "; nothing listens there: start the server, or check the port in defaultHostServer."},
        {"recorded files missing", Script().VersionFails("Timeout was reached").Missing(1, 10), "1.0",
         "本地资源不完整，需要联网更新资源！",
         "Cause: the server did not answer in time " + versionUrl + "; check the server and the network."},
        {"online manifest", Script().ManifestFails("2.0", "manifest 2.0 hash mismatch"), "",
         "manifest 2.0 hash mismatch", ""},
        {"download", Script().Missing(1, 5).DownloadFails("bundle a.bundle failed"), "", "bundle a.bundle failed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Zeltra::PlayerPrefs::DeleteAll();
        if (!c.recorded.empty()) Zeltra::PlayerPrefs::SetString("GAME_VERSION_main", c.recorded);
        reports.lines.clear();
        reports.causes.clear();
        stages->packageManager.calls.clear();
        EXPECT_EQ(Update(c.script), false);
        ASSERT_FALSE(reports.lines.empty());
        EXPECT_EQ(reports.lines.back(), "error " + c.error);
        EXPECT_EQ(std::count_if(reports.lines.begin(), reports.lines.end(),
                                [](const std::string& line) { return line.starts_with("error "); }),
                  1);
        EXPECT_THAT(reports.causes, ElementsAre(c.cause));
        EXPECT_THAT(stages->packageManager.calls, ElementsAre("DestroyPackage main"));
        EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), c.recorded) << "the record is untouched";
    }
}

TEST_F(UpdatePackageTest, TargetPlatformsWithoutOpeningParametersFail) {
    struct Case {
        TargetPlatform platform;
        std::string error;
        std::vector<std::string> managerCalls;
    };
    const std::vector<Case> cases{
        {TargetPlatform::WeChat,
         "为包平台 WeChat 创建初始化参数失败（当前构建目标平台: LinuxPlayer）",
         {"SetOperationTimeSlice 100", "DestroyPackage main"}},
        {TargetPlatform::TapTap,
         "为包平台 TapTap 创建初始化参数失败（当前构建目标平台: LinuxPlayer）",
         {"SetOperationTimeSlice 100", "DestroyPackage main"}},
        {static_cast<TargetPlatform>(9), "目标平台 9 目前不受支持。", {"DestroyPackage main"}},
        {static_cast<TargetPlatform>(-1), "目标平台 -1 目前不受支持。", {"DestroyPackage main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        reports.lines.clear();
        stages->packageManager.calls.clear();
        if (!started) driver.Start(Kelvane::App::BootScene::Name);
        started = true;
        Boot().targetPlatform = c.platform;
        EXPECT_EQ(Update(Script()), false);
        EXPECT_THAT(reports.lines, ElementsAre("正在初始化资源包...", "error " + c.error));
        EXPECT_EQ(stages->packageManager.calls, c.managerCalls);
        EXPECT_THAT(package->calls, IsEmpty());
    }
}

TEST_F(UpdatePackageTest, OpeningParametersFollowTheTargetPlatformAndThePackageName) {
    using Packages::FileSystemParameters;
    driver.Start(Kelvane::App::BootScene::Name);
    started = true;
    Boot().defaultHostServer = "http://cdn.test/game";
    Boot().useDefaultAsFallback = false;
    Boot().fallbackHostServer = "http://backup.test/";

    ASSERT_EQ(Update(Script()), true);
    const auto* online = std::get_if<Packages::OnlinePlayModeParameters>(&*package->opened);
    ASSERT_NE(online, nullptr);
    const auto& cache = online->cacheFileSystemParameters;
    EXPECT_EQ(cache.kind, Packages::FileSystemKind::Cache);
    ASSERT_TRUE(cache.remoteServices);
    EXPECT_EQ(cache.remoteServices->GetRemoteMainURL("a.bundle"),
              "http://cdn.test/game/StandaloneLinux64/main/a.bundle");
    EXPECT_EQ(cache.remoteServices->GetRemoteFallbackURL("a.bundle"), "http://backup.test//a.bundle");
    EXPECT_TRUE(cache.ManifestRestoreServices());
    EXPECT_EQ(cache.InstallClearMode(), Packages::InstallClearMode::ClearNothing);
    ASSERT_TRUE(online->builtinFileSystemParameters);
    EXPECT_TRUE(online->builtinFileSystemParameters->CopyBuiltinManifest());
    EXPECT_TRUE(online->builtinFileSystemParameters->ManifestRestoreServices());

    // Another package than packageName gets no built-in file system.
    ASSERT_EQ(Update(Script(), true, "dlc"), true);
    online = std::get_if<Packages::OnlinePlayModeParameters>(&*package->opened);
    ASSERT_NE(online, nullptr);
    EXPECT_FALSE(online->builtinFileSystemParameters);
    EXPECT_EQ(online->cacheFileSystemParameters.remoteServices->GetRemoteMainURL("v"),
              "http://cdn.test/game/StandaloneLinux64/dlc/v");

    // Standalone: offline, the built-in file system only.
    Boot().targetPlatform = TargetPlatform::Standalone;
    ASSERT_EQ(Update(Script()), true);
    const auto* offline = std::get_if<Packages::OfflinePlayModeParameters>(&*package->opened);
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->builtinFileSystemParameters.kind, Packages::FileSystemKind::Builtin);
    EXPECT_TRUE(offline->builtinFileSystemParameters.ManifestRestoreServices());
}

// With release keys the version comes from the release record, which this package cannot give: refused, the
// recorded version starts and stays recorded. Standalone reads the built-in copy, with no channel to verify.
TEST_F(UpdatePackageTest, ReleaseKeysAskForTheReleaseRecordExceptStandalone) {
    const std::string sampleKey = "lFzLlpUJH2F8XJdBlhvUI4tWM2wQSzXC9oSZNpla41s=";
    Zeltra::PlayerPrefs::SetString("GAME_VERSION_main", "1.5");
    driver.Start(Kelvane::App::BootScene::Name);
    started = true;
    Boot().releasePublicKeys = sampleKey;
    EXPECT_EQ(Update(Script()), true);
    EXPECT_THAT(package->calls,
                ElementsAre("Initialize", "RequestRelease", "UpdateManifest 1.5 60", "CreateDownloader 64 3"));
    EXPECT_EQ(Zeltra::PlayerPrefs::GetString("GAME_VERSION_main"), "1.5");
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Warning),
                ::testing::Contains(::testing::HasSubstr(
                    "the server's release record is refused: none could be had (not scripted); a launcher with "
                    "release keys takes no unsigned release.")));

    log.Clear();
    Boot().targetPlatform = TargetPlatform::Standalone;
    EXPECT_EQ(Update(Script()), true);
    EXPECT_THAT(package->calls,
                ElementsAre("Initialize", "RequestVersion true 60", "UpdateManifest 2.0 60", "CreateDownloader 64 3"));
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Warning), IsEmpty());
}

// The driver is not started, so there is no boot component to work with. The awaitable is complete
// on return, without a frame, and the error surfaces from Result; the callbacks are empty and
// could not carry it.
TEST_F(UpdatePackageTest, WithoutALiveBootComponentTheAwaitableFaults) {
    package = std::make_shared<ScriptedPackage>("main", Script());
    auto update = Bootstrap::UpdatePackage(package, {}, Kelvane::Core::Encrypt::EncryptionOption::Xor);
    ASSERT_TRUE(update.IsCompleted());
    try {
        (void)update.Result();
        // Reached only when Result returns normally, which would otherwise let the test pass
        // without checking the message.
        ADD_FAILURE() << "no error";
    } catch (const Kelvane::InvalidOperationException& error) {
        EXPECT_STREQ(error.what(), "Bootstrap instance not found in the scene.");
    }
    EXPECT_THAT(package->calls, IsEmpty());
}

// The empty string is the successful round: the result is true and the callback is not called. The
// second round must give false and pass the scripted message on exactly once.
TEST_F(UpdatePackageTest, DeletePackageCacheReportsAFailedClear) {
    driver.Start(Kelvane::App::BootScene::Name);
    for (const std::string error : {"", "cache directory is read-only"}) {
        package = std::make_shared<ScriptedPackage>("main", Script().ClearFails(error));
        std::vector<std::string> errors;
        auto deleted = Bootstrap::DeletePackageCache(package, [&](std::exception_ptr e) -> Task<> {
            errors.push_back(Kelvane::MessageOf(e));
            co_return;
        });
        // Stops the test if the deletion is still pending, since Result is read next and the
        // callback writes to `errors`, a local of this round.
        ASSERT_TRUE(driver.RunUntil([&] { return deleted.IsCompleted(); }, 10));
        EXPECT_EQ(deleted.Result(), error.empty());
        EXPECT_EQ(errors, error.empty() ? std::vector<std::string>{} : std::vector<std::string>{error});
        EXPECT_THAT(package->calls, ElementsAre("ClearCacheFiles"));
    }
}

}  // namespace
}  // namespace BootTest
