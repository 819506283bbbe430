// A phone that changes networks in the middle of a package update of many bundles, over the 4g profile: the
// package manager downloads them as HTTP/2 streams of one connection; the client's address goes away for longer
// than the stall limit and comes back. Every interrupted try fails as a stall and keeps its part; the downloader
// pauses before the next tries (so they are not spent while the address is gone), the parts resume with Range
// requests (206) and the update completes with every bundle verified and none failed.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "Platform/Net/Sha256.h"
#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Tools/Publish/PackageBuilder.h"
#include "tests/Net/NetTestSupport.h"
#include "tests/Support/FolderServices.h"
#include "tests/Support/LinkProfile.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/ReadFile.h"
#include "tests/Support/TempDirectory.h"

namespace LinkTest {
namespace {

namespace fs = std::filesystem;
using namespace Kelvane::Packages;
using Kelvane::Testing::LinkProfile;
using Kelvane::Testing::NetworkNamespaceScope;
using Kelvane::Testing::NginxOptions;
using Kelvane::Testing::NginxServer;
using Kelvane::Testing::PatternBytes;
using Kelvane::Testing::TempDirectory;
using Kelvane::Testing::TestCertificates;

constexpr int kBundles = 40;
constexpr std::size_t kBundleSize = 150'000;
constexpr int kStallSeconds = 3;

// Runs the manager's updates until the operation is done or `limit` has passed; `eachFrame` after each update.
template <class Operation>
void RunUntilDone(ResourcePackageManager& manager, const std::shared_ptr<Operation>& operation,
                  std::chrono::seconds limit, const std::function<void()>& eachFrame = {}) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!operation->IsDone() && std::chrono::steady_clock::now() < end) {
        manager.Update();
        if (eachFrame) eachFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(PackageAddressChangeTest, AnUpdateOfManyBundlesResumesItsPartsAndCompletesOnceTheAddressIsBack) {
    std::optional<LinkProfile> link;
    ASSERT_NO_THROW(link.emplace("4g"));
    const TestCertificates certificates({link->ServerAddress()});
    TempDirectory temp{"kelvane-address-package"};
    for (int i = 0; i < kBundles; ++i)
        temp.Write(fmt::format("source/Assets/Data/{}/File.bytes", i),
                   PatternBytes(kBundleSize, 7U + static_cast<unsigned>(i)));
    PackageBuildOptions options;
    options.source = temp / "source";
    options.outRoot = temp / "server";
    options.version = "1";
    const auto build = PackageBuilder::Build(options);
    ASSERT_EQ(build.manifest.bundles.size(), static_cast<std::size_t>(kBundles));
    // Each stream is slowed to 150 kB/s, so the drop finds every bundle part-way.
    NginxServer nginx(temp / "server", NginxOptions{.address = link->ServerAddress(),
                                                    .launchPrefix = link->OnServer({}),
                                                    .certificate = certificates.Certificate(),
                                                    .key = certificates.Key(),
                                                    .http2 = true,
                                                    .slowBytesPerSecond = 150'000});

    const NetworkNamespaceScope onClient(link->ClientNamespace());
    Kelvane::Net::HttpSettings http;
    http.caBundle = certificates.Ca().string();
    http.stallSeconds = kStallSeconds;
    PackageManagerSettings settings;
    settings.cacheRoot = temp / "cache";
    settings.builtinRoot = temp / "builtin";
    settings.remoteSource = std::make_shared<HttpRemoteFileSource>(http);
    settings.updateWithEngine = false;
    ResourcePackageManager manager(settings);
    manager.Initialize();
    const auto package = manager.CreatePackage("main");
    const auto parameters = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
        std::make_shared<Kelvane::Testing::FolderServices>(nginx.SlowUrl("Android/main")), nullptr);
    const auto opening = package->InitializeAsync(OnlinePlayModeParameters{parameters, std::nullopt});
    RunUntilDone(manager, opening, std::chrono::seconds(20));
    ASSERT_EQ(opening->Status(), OperationStatus::Succeeded) << opening->Error();
    const auto manifest = package->UpdatePackageManifestAsync("1", 60);
    RunUntilDone(manager, manifest, std::chrono::seconds(30));
    ASSERT_EQ(manifest->Status(), OperationStatus::Succeeded) << manifest->Error();

    const auto downloader = package->CreateDownloader(64, 3);
    ASSERT_EQ(downloader->TotalDownloadCount(), kBundles);
    std::optional<std::chrono::steady_clock::time_point> droppedAt;
    bool restored = false;
    downloader->AddProgressCallback([&](const DownloadProgress& progress) {
        if (droppedAt || progress.currentDownloadBytes < progress.totalDownloadBytes / 4) return;
        link->DropClientAddress();
        droppedAt = std::chrono::steady_clock::now();
    });
    downloader->BeginDownload();
    // Back after the stall limit has failed the running tries, while their next tries are still pausing.
    RunUntilDone(manager, downloader, std::chrono::seconds(90), [&] {
        if (droppedAt && !restored &&
            std::chrono::steady_clock::now() - *droppedAt > std::chrono::milliseconds(kStallSeconds * 1000 + 1500)) {
            link->RestoreClientAddress();
            restored = true;
        }
    });
    if (!restored) link->RestoreClientAddress();
    ASSERT_TRUE(droppedAt) << "the download ended before the address went away";
    ASSERT_TRUE(downloader->IsDone()) << "the download did not finish";
    EXPECT_EQ(downloader->Status(), OperationStatus::Succeeded) << downloader->Error();

    for (const auto& bundle : build.manifest.bundles) {
        const auto cached = temp / "cache" / "main" / bundle.fileName;
        ASSERT_TRUE(fs::exists(cached)) << bundle.fileName << " is not in the cache";
        EXPECT_EQ(Kelvane::Net::Sha256::Hex(Kelvane::Testing::ReadBytes(cached)), bundle.sha256) << bundle.fileName;
        EXPECT_FALSE(fs::exists(fs::path(cached) += ".part")) << bundle.fileName << " left its part";
    }
    // Interrupted bundles asked for their rest: 206 answers to Range requests that start past zero.
    const auto log = nginx.AccessLog();
    const std::regex resumed(R"(GET /slow/Android/main/[0-9a-f]+\.bundle 206 [0-9]+ "bytes=[1-9][0-9]*-")");
    const auto resumes =
        std::count_if(log.begin(), log.end(), [&](const std::string& line) { return std::regex_match(line, resumed); });
    EXPECT_GE(resumes, 1) << ::testing::PrintToString(log);
    // None was fetched whole twice: a try after the drop continued its part.
    for (const auto& bundle : build.manifest.bundles) {
        const auto whole = std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.find(bundle.fileName + " 200 ") != std::string::npos &&
                   line.find(fmt::format(" 200 {} ", bundle.size)) != std::string::npos;
        });
        EXPECT_LE(whole, 1) << bundle.fileName << " was downloaded whole more than once";
    }
}

}  // namespace
}  // namespace LinkTest
