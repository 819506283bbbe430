// The package update pipeline as the launcher runs it: the live boot component, the build's own stages (the real
// package manager fetching over HTTP into a cache on disk), a package built by kelvane-pack with a key made by it,
// served by a loopback server that can fail. Each case reports its statuses and callbacks and ends as stated.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "App/BootScene.h"
#include "Platform/Net/TransferException.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Runtime/BootStages.h"
#include "Runtime/Bootstrap.h"
#include "tests/Boot/UpdateReports.h"
#include "tests/Support/FaultServer.h"
#include "tests/Support/KeyedResources.h"
#include "tests/Support/LaunchEnvironment.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"
#include "tests/Support/TestDriver.h"

namespace WireTest {
namespace {

namespace fs = std::filesystem;
using Kelvane::Core::Bootstrap;
using Kelvane::Testing::Fault;
using Kelvane::Testing::FaultServer;
using Kelvane::Testing::TempDirectory;

const char* const PlatformFolder = "StandaloneLinux64";

void Pack(const std::vector<std::string>& arguments) {
    const auto result = Kelvane::Testing::RunProgram(KELVANE_PACK, arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// The built-in resources with an AES key, one copy for the whole run.
const TempDirectory& SuiteResources() {
    static const auto resources = Kelvane::Testing::ResourcesWithAesKey(KELVANE_PACK, "kelvane-pipeline-resources");
    return *resources;
}

// A launch before the measured one.
enum class Before {
    Nothing,
    OnlineUpdate,                     // a complete online update of the same package
    OnlineUpdateThenStop,             // that, then the server stops
    OnlineUpdateThenStopAndLoseFile,  // that, and one downloaded bundle is deleted
    VersionNotFound,                  // nothing: the server answers 404 to everything
};

struct Case {
    const char* name;
    Before before;
    std::string package;      // the updated package
    std::string bootPackage;  // the boot component's packageName
    bool accept;              // the answer to the download prompt
    bool result;
    std::vector<std::string> lines;  // "{prompt}": the prompt for every served bundle of the package
    bool bundlesFetched;
    std::string recorded;  // GAME_VERSION_<package> afterwards
    bool destroyed;        // the package is gone from the manager afterwards
    std::string warningEnd;
};

// One launch's world: engine, files, server, boot scene and stages; a fresh one for every case.
class Pipeline {
public:
    Pipeline() {
        Kelvane::Testing::PointTheLaunchAt(SuiteResources().path(), temp.path());

        temp.Write("source/Assets/HotUpdate/Text/Hello.txt", "hello");
        // Bytes that do not compress: this bundle stays the largest file the update fetches.
        std::string more(50'000, '\0');
        std::uint32_t state = 12345;
        for (auto& c : more) c = static_cast<char>((state = state * 1103515245U + 12345U) >> 24);
        temp.Write("source/Assets/HotUpdate/Data/More.bytes", more);
        const auto key = (SuiteResources() / "EncryptConfigs" / "AesConfig.asset.json").string();
        for (const char* package : {"main", "extra"}) {
            std::vector<std::string> build{"build",
                                           "--unsigned",
                                           (temp / "source").string(),
                                           "--out",
                                           (temp / "server").string(),
                                           "--version",
                                           "1.0",
                                           "--platform",
                                           PlatformFolder,
                                           "--package",
                                           package,
                                           "--scheme",
                                           "aes",
                                           "--config",
                                           key};
            // Only "extra" has a built-in copy.
            if (std::string(package) == "extra") build.insert(build.end(), {"--builtin", (temp / "builtin").string()});
            Pack(build);
        }
        server = std::make_unique<FaultServer>(temp / "server");
        Kelvane::App::BootScene::Register([url = server->Url("")](Bootstrap& boot) { boot.defaultHostServer = url; });
        NewRun();
        driver.Start(Kelvane::App::BootScene::Name);
    }

    ~Pipeline() {
        Bootstrap::SetStages(nullptr);
        stages.reset();
        server.reset();
        Zeltra::Application::SetReachabilityOverride(std::nullopt);
    }

    // A fresh package manager over the same cache, as after a restart.
    void NewRun() {
        Bootstrap::SetStages(nullptr);
        stages = Kelvane::Core::MakeBuiltInBootStages();
        Bootstrap::SetStages(stages);
        stages->PackageManager().Initialize();
    }

    // Runs the pipeline on the package to its end; its result, nothing when it did not end.
    std::optional<bool> Update(const std::string& name, bool accept) {
        auto package = stages->PackageManager().CreatePackage(name);
        auto callbacks = reports.Callbacks(accept);
        callbacks.OnError = [this, report = callbacks.OnError](std::exception_ptr failure) {
            error = failure;
            return report(failure);
        };
        auto update = Bootstrap::UpdatePackage(package, callbacks, Kelvane::Core::Encrypt::EncryptionOption::Aes);
        // Transfers and file work run on other threads: each frame gives them a moment of real time.
        driver.RunUntil(
            [&] {
                if (update.IsCompleted()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            },
            20'000);
        // Progress lines vary with how the transfers were split: the last one is kept aside, the rest dropped.
        const auto last = std::find_if(reports.lines.rbegin(), reports.lines.rend(),
                                       [](const std::string& line) { return line.starts_with("progress "); });
        lastProgress = last == reports.lines.rend() ? "" : *last;
        std::erase_if(reports.lines, [](const std::string& line) { return line.starts_with("progress "); });
        if (!update.IsCompleted()) return std::nullopt;
        return update.Result();
    }

    std::vector<fs::path> ServedBundles(const std::string& package) const {
        std::vector<fs::path> bundles;
        for (const auto& entry : fs::directory_iterator(temp / "server" / PlatformFolder / package))
            if (entry.path().extension() == ".bundle") bundles.push_back(entry.path());
        return bundles;
    }

    std::uintmax_t ServedBytes(const std::string& package) const {
        std::uintmax_t bytes = 0;
        for (const auto& bundle : ServedBundles(package)) bytes += fs::file_size(bundle);
        return bytes;
    }

    std::string Prompt(const std::string& package) const {
        return fmt::format("prompt {} {}", ServedBundles(package).size(), ServedBytes(package));
    }

    // The progress line of every served bundle of the package downloaded.
    std::string FullProgress(const std::string& package) const {
        const auto files = ServedBundles(package).size();
        const auto bytes = ServedBytes(package);
        return fmt::format("progress {}/{} {}/{}", files, files, bytes, bytes);
    }

    bool BundlesFetched() const {
        const auto requests = server->Requests();
        return std::any_of(requests.begin(), requests.end(), [](const Kelvane::Testing::RecordedRequest& request) {
            return request.path.ends_with(".bundle");
        });
    }

    void Prepare(const Case& c) {
        if (c.before == Before::VersionNotFound) server->SetFault(Fault::NotFound);
        if (c.before == Before::Nothing || c.before == Before::VersionNotFound) return;
        ASSERT_EQ(Update(c.package, true), true) << ::testing::PrintToString(reports.lines);
        reports.lines.clear();
        NewRun();
        if (c.before == Before::OnlineUpdate) return;
        server.reset();
        if (c.before == Before::OnlineUpdateThenStop) return;
        const auto cached = temp / "data" / "Packages" / c.package / ServedBundles(c.package).front().filename();
        ASSERT_TRUE(fs::remove(cached)) << cached;
    }

    Zeltra::TestDriver driver;  // first: resets the engine before anything else is set up
    Zeltra::LogCapture log;
    TempDirectory temp{"kelvane-pipeline"};
    std::unique_ptr<FaultServer> server;
    std::shared_ptr<Kelvane::Core::IBootStages> stages;
    BootTest::Reports reports;
    std::string lastProgress;
    std::exception_ptr error;  // what the latest update's OnError received
};

const std::string Initializing = "正在初始化资源包...";
const std::string GettingVersion = "正在获取资源包版本...";
const std::string UpdatingManifest = "正在更新资源清单...";
const std::string Checking = "正在检查需要下载的资源...";
const std::string Downloading = "正在下载资源...";
const std::string Completed = "资源包初始化完成";

TEST(UpdatePipelineTest, EachPathReportsItsStatusesAndEndsAsStated) {
    const std::vector<Case> cases{
        {"online with download",
         Before::Nothing,
         "main",
         "main",
         true,
         true,
         {Initializing, GettingVersion, "version 1.0", UpdatingManifest, Checking, "{prompt}", Downloading, "start",
          "complete", Completed},
         true,
         "1.0",
         false,
         ""},
        {"online with nothing to download",
         Before::OnlineUpdate,
         "main",
         "main",
         true,
         true,
         {Initializing, GettingVersion, "version 1.0", UpdatingManifest, Checking, Completed},
         false,
         "1.0",
         false,
         ""},
        {"declined download",
         Before::Nothing,
         "main",
         "main",
         false,
         false,
         {Initializing, GettingVersion, "version 1.0", UpdatingManifest, Checking, "{prompt}"},
         false,
         "",
         true,
         ""},
        {"weak network from a complete recorded version",
         Before::OnlineUpdateThenStop,
         "main",
         "main",
         true,
         true,
         {Initializing, GettingVersion, Checking, Completed},
         false,
         "1.0",
         false,
         "，已使用本地缓存清单版本 1.0 在弱联网模式下启动游戏。"},
        {"weak network with a recorded bundle gone",
         Before::OnlineUpdateThenStopAndLoseFile,
         "main",
         "main",
         true,
         false,
         {Initializing, GettingVersion, Checking, "error 本地资源不完整，需要联网更新资源！"},
         false,
         "1.0",
         true,
         ""},
        {"version file not found, nothing recorded",
         Before::VersionNotFound,
         "main",
         "main",
         true,
         false,
         {Initializing, GettingVersion, "error 没有找到本地资源版本记录，需要联网更新资源！"},
         false,
         "",
         true,
         ""},
        {"the boot package uses its built-in copy",
         Before::Nothing,
         "extra",
         "extra",
         true,
         true,
         {Initializing, GettingVersion, "version 1.0", UpdatingManifest, Checking, Completed},
         false,
         "1.0",
         false,
         ""},
        {"another package ignores its built-in copy",
         Before::Nothing,
         "extra",
         "main",
         true,
         true,
         {Initializing, GettingVersion, "version 1.0", UpdatingManifest, Checking, "{prompt}", Downloading, "start",
          "complete", Completed},
         true,
         "1.0",
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline pipeline;
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto& server = pipeline.server;
        const auto& lines = pipeline.reports.lines;
        Bootstrap::Instance()->packageName = c.bootPackage;
        ASSERT_NO_FATAL_FAILURE(pipeline.Prepare(c));
        if (server) server->ClearLog();
        pipeline.log.Clear();

        EXPECT_EQ(pipeline.Update(c.package, c.accept), c.result);
        auto expected = c.lines;
        for (auto& line : expected)
            if (line == "{prompt}") line = pipeline.Prompt(c.package);
        EXPECT_EQ(lines, expected);
        if (server) {
            EXPECT_EQ(pipeline.BundlesFetched(), c.bundlesFetched);
        }
        EXPECT_EQ(pipeline.lastProgress, c.bundlesFetched ? pipeline.FullProgress(c.package) : "");
        Zeltra::PlayerPrefs::Reload();
        EXPECT_EQ(Zeltra::PlayerPrefs::GetString(Bootstrap::VersionKey(c.package)), c.recorded);
        EXPECT_EQ(pipeline.stages->PackageManager().GetPackage(c.package) == nullptr, c.destroyed);
        // A failed version request is logged with its URL, its status and the error; the other warnings follow.
        auto warnings = pipeline.log.Texts(Zeltra::LogLevel::Warning);
        // No release key is configured: each update first says that its channel is not verified.
        ASSERT_FALSE(warnings.empty());
        EXPECT_THAT(warnings.front(), ::testing::StartsWith("[Bootstrap] No release key is configured"));
        warnings.erase(warnings.begin());
        const auto requestFailed = [](const std::string& line) {
            return line.starts_with("[Bootstrap] The version request of package '");
        };
        const bool versionServed = std::find(c.lines.begin(), c.lines.end(), "version 1.0") != c.lines.end();
        ASSERT_EQ(std::count_if(warnings.begin(), warnings.end(), requestFailed), versionServed ? 0 : 1);
        if (!versionServed) {
            EXPECT_THAT(warnings[0], ::testing::MatchesRegex(".* failed: URL http://127\\.0\\.0\\.1:[0-9]+/"
                                                             "StandaloneLinux64/main/main\\.version, status .*, "
                                                             "error: Package 'main': 'main\\.version' could not .*"));
        }
        warnings.erase(std::remove_if(warnings.begin(), warnings.end(), requestFailed), warnings.end());
        if (c.warningEnd.empty()) {
            EXPECT_THAT(warnings, ::testing::IsEmpty());
        } else {
            ASSERT_EQ(warnings.size(), 1U);
            EXPECT_THAT(warnings[0], ::testing::StartsWith("[Bootstrap] 远端资源版本获取失败 ("));
            EXPECT_THAT(warnings[0], ::testing::EndsWith(c.warningEnd));
        }
    }
}

// The file-size limit of the process lowered for as long as it lives, as a supervisor sets it: a write past it
// fails with EFBIG (SIGXFSZ is ignored, as the launcher ignores it).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : _previousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &_previous);
        const rlimit lowered{bytes, _previous.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _previous{};
    void (*_previousHandler)(int);
};

TEST(UpdatePipelineTest, OnErrorReceivesADownloadFailureWithItsOwnKind) {
    using Kelvane::Net::TransferErrorKind;
    struct ErrorCase {
        const char* name;
        std::function<std::optional<FileSizeLimit>(Pipeline&)> breakIt;
        TransferErrorKind kind;
        long httpStatus;  // the refusing answer's status; 0: whatever the last answer was
        std::string textPart;
    };
    const auto largest = [](const Pipeline& pipeline) {
        auto bundles = pipeline.ServedBundles("main");
        return *std::max_element(bundles.begin(), bundles.end(), [](const fs::path& a, const fs::path& b) {
            return fs::file_size(a) < fs::file_size(b);
        });
    };
    const std::vector<ErrorCase> cases{
        {"a bundle the server holds other bytes for",
         [&](Pipeline& pipeline) {
             const auto bundle = largest(pipeline);
             pipeline.temp.Write(fs::relative(bundle, pipeline.temp.path()).string(),
                                 std::string(fs::file_size(bundle), 'x'));
             return std::optional<FileSizeLimit>();
         },
         TransferErrorKind::HashMismatch, 0, "SHA-256 mismatch"},
        {"a bundle gone from the server",
         [&](Pipeline& pipeline) {
             fs::remove(largest(pipeline));
             return std::optional<FileSizeLimit>();
         },
         TransferErrorKind::HttpStatus, 404, "HTTP 404"},
        {"a write the file-size limit refuses",
         [&](Pipeline& pipeline) {
             return std::optional<FileSizeLimit>(std::in_place, fs::file_size(largest(pipeline)) / 2);
         },
         TransferErrorKind::DiskWrite, 0, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline pipeline;
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        std::optional<bool> result;
        {
            const auto limit = c.breakIt(pipeline);
            result = pipeline.Update("main", true);
        }
        EXPECT_EQ(result, false);
        ASSERT_TRUE(pipeline.error) << "OnError was not called";
        try {
            std::rethrow_exception(pipeline.error);
        } catch (const Kelvane::Net::TransferException& failure) {
            EXPECT_EQ(failure.Kind(), c.kind);
            if (c.httpStatus != 0) {
                EXPECT_EQ(failure.HttpStatus(), c.httpStatus);
            }
            EXPECT_THAT(failure.Message(), ::testing::HasSubstr("could not be downloaded"));
            EXPECT_THAT(failure.Message(), ::testing::HasSubstr(c.textPart));
            EXPECT_THAT(pipeline.reports.lines, ::testing::Contains("error " + failure.Message()));
        } catch (const std::exception& other) {
            ADD_FAILURE() << "OnError received another type: " << Kelvane::FullText(pipeline.error);
        }
    }
}

}  // namespace
}  // namespace WireTest
