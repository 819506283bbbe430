#pragma once
// The download tests' manager: one launch's update of the package "main" from a server root, in this process,
// with its frames counted, and the checks every download must pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Runtime/Bootstrap.h"
#include "tests/Packages/PackageTestSupport.h"

namespace DownloadTest {

using namespace PackagesTest;

struct Outcome {
    bool succeeded = false;
    std::string error;
    std::vector<int> progressFrames;  // the frame of each progress snapshot
    DownloadProgress last;
    std::int32_t toDownload = 0;       // the downloader's file count
    std::int64_t toDownloadBytes = 0;  // and bytes, as the player is asked about them
};

// At most one snapshot per frame, and the last one the whole download.
inline void ExpectProgressPerFrame(const Outcome& outcome) {
    ASSERT_FALSE(outcome.progressFrames.empty());
    EXPECT_TRUE(std::adjacent_find(outcome.progressFrames.begin(), outcome.progressFrames.end(),
                                   std::greater_equal<>()) == outcome.progressFrames.end())
        << "two snapshots in one frame";
    EXPECT_EQ(outcome.last.currentDownloadCount, outcome.last.totalDownloadCount);
    EXPECT_EQ(outcome.last.currentDownloadBytes, outcome.last.totalDownloadBytes);
}

// Random bytes, so a bundle is as large on the wire as on disk.
inline std::string BigBytes() {
    std::string bytes(600'000, '\0');
    std::uint32_t state = 99;
    for (auto& byte : bytes) byte = static_cast<char>((state = state * 1664525U + 1013904223U) >> 24);
    return bytes;
}

class DownloadFixture : public ManagerFixture {
public:
    void TearDown() override {
        package.reset();
        manager.reset();
    }

    // One launch's update in this process, frames counted: version, manifest, download (4 at a time). With
    // `alongside`, that many more downloaders of the same package run at the same time and must succeed too.
    Outcome Update(int retries = 1, Net::FreeSpaceProbe freeSpace = {}, int alongside = 0) {
        auto downloader = PrepareDownload(retries, std::move(freeSpace));
        Outcome outcome;
        outcome.toDownload = downloader->TotalDownloadCount();
        outcome.toDownloadBytes = downloader->TotalDownloadBytes();
        int frame = 0;
        downloader->AddProgressCallback([&](const DownloadProgress& progress) {
            outcome.progressFrames.push_back(frame);
            outcome.last = progress;
        });
        std::vector<std::shared_ptr<Downloader>> all{downloader};
        for (int i = 0; i < alongside; ++i) all.push_back(package->CreateDownloader(4, retries));
        for (const auto& each : all) each->BeginDownload();
        const auto allDone = [&] {
            return std::all_of(all.begin(), all.end(), [](const auto& each) { return each->IsDone(); });
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!allDone() && std::chrono::steady_clock::now() < limit) {
            ++frame;
            driver.Step();
            if (!allDone()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(allDone()) << "the download did not finish";
        for (std::size_t i = 1; i < all.size(); ++i)
            EXPECT_EQ(all[i]->Status(), OperationStatus::Succeeded) << "downloader " << i << ": " << all[i]->Error();
        outcome.succeeded = downloader->Status() == OperationStatus::Succeeded;
        outcome.error = downloader->Error();
        return outcome;
    }

    // A fresh manager with the package "main" at the server's version, and its downloader (4 at a time), not
    // begun.
    std::shared_ptr<Downloader> PrepareDownload(int retries = 1, Net::FreeSpaceProbe freeSpace = {}) {
        OpenPackage(std::move(freeSpace));
        auto version = package->RequestPackageVersionAsync(true, 60);
        Expect(version, OperationStatus::Succeeded);
        Expect(package->UpdatePackageManifestAsync(version->PackageVersion(), 60), OperationStatus::Succeeded);
        return package->CreateDownloader(4, retries);
    }

    // A fresh manager with the package "main" initialized online, nothing asked of the server yet.
    void OpenPackage(Net::FreeSpaceProbe freeSpace = {}) {
        package.reset();
        manager.reset();
        PackageManagerSettings settings;
        settings.cacheRoot = temp / "cache";
        settings.builtinRoot = temp / "builtin";
        settings.remoteSource = std::make_shared<HttpRemoteFileSource>(httpSettings);
        settings.freeSpace = std::move(freeSpace);
        settings.retryPause = retryPause;
        manager = std::make_unique<ResourcePackageManager>(settings);
        manager->Initialize();
        package = manager->CreatePackage("main");
        auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<Core::Bootstrap::RemoteServices>(mainRoot.empty() ? root : mainRoot, root),
            scheme.decryption);
        cache.AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
        Expect(package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt}), OperationStatus::Succeeded);
    }

    std::shared_ptr<Core::Encrypt::Config::ChaCha20Config> config =
        std::make_shared<Core::Encrypt::Config::ChaCha20Config>();
    Scheme scheme;
    std::string root;                  // the package folder's URL
    std::string mainRoot;              // when set, the main URL's root instead; `root` stays the fallback
    RetryPause retryPause;             // of the next manager
    std::shared_ptr<Package> package;  // of the last update
    Net::HttpSettings httpSettings = [] {
        Net::HttpSettings settings;
        settings.stallSeconds = 1;
        return settings;
    }();
};

}  // namespace DownloadTest
