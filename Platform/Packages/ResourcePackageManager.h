#pragma once
// The asset package manager of this build: packages with a cache and a built-in file system, manifests in the
// package format (PackageManifest), bundle loads through the package's decryption services.
//
// Layout: a package's cache is `<cacheRoot>/<package>/` and its built-in copy `<builtinRoot>/<package>/`
// unless the file system parameters name a root; both hold the files of the server tree's package folder
// (version file, manifests, bundles under their hash names).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Net/FreeSpace.h"
#include "Platform/Packages/IRemoteFileSource.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/RetryPause.h"

namespace Kelvane::Packages {

struct PackageManagerSettings {
    // Default: <persistent data path>/Packages.
    std::filesystem::path cacheRoot;
    // Default: DefaultBuiltinRoot().
    std::filesystem::path builtinRoot;
    // Fetches files from the server; without one, every request to the server fails saying so.
    std::shared_ptr<const IRemoteFileSource> remoteSource;
    // Reads the free space of the cache's file system before a download begins; empty: the real one.
    Net::FreeSpaceProbe freeSpace;
    // Between the tries of a failed bundle (the downloader's failedTryAgain): 1 s, 2 s, then 4 s, each up to a
    // quarter longer at random. The download waits without holding a frame, and a cancel ends it at once.
    RetryPause retryPause;
    // Runs Update() from the engine's frame loop while the manager is initialized.
    bool updateWithEngine = true;
    // The version request's time ticks are rounded down to this (VersionQuery.h): a CDN edge answers every start
    // within one step from its cache. 0 sends the exact time, so every start reaches the origin. Not negative.
    std::chrono::seconds versionFreshnessStep{60};
    // How long an update may wait, from its start, for the work of an operation in its first update (a read, a
    // fetch) to come back so that it completes in the frame it starts; never beyond the time slice. None: the whole
    // slice. A front end that draws frames keeps it short, so waiting never holds a frame up.
    std::optional<std::chrono::milliseconds> longestWaitForWork;

    // Where the application's built-in packages are when the settings name no root: BuiltinPackages beside the
    // executable unless the launcher set another (its --packages option). Main thread, before managers are made.
    static std::filesystem::path DefaultBuiltinRoot();
    static void SetDefaultBuiltinRoot(std::filesystem::path root);
};

class ResourcePackageManager final : public PackageManager {
public:
    explicit ResourcePackageManager(PackageManagerSettings settings = {});
    ~ResourcePackageManager() override;
    ResourcePackageManager(const ResourcePackageManager&) = delete;
    ResourcePackageManager& operator=(const ResourcePackageManager&) = delete;

    void Shutdown() override;
    void Initialize() override;
    std::shared_ptr<Package> GetPackage(const std::string& packageName) override;
    std::shared_ptr<Package> CreatePackage(const std::string& packageName) override;
    std::shared_ptr<AsyncOperation> DestroyPackageAsync(const std::string& packageName) override;
    void SetDefaultPackage(std::shared_ptr<Package> package) override;
    std::shared_ptr<Package> DefaultPackage() const override;
    void SetOperationTimeSlice(std::int64_t milliseconds) override;
    void Update() override;
    // The engine's between-frames entry (Engine::AddUpdater): advances the jobs whose work came back, within the
    // slice and by `until`, without waiting for work still out (the frame loop waits for it).
    void UpdateBetweenFrames(std::chrono::steady_clock::time_point until);

    std::int64_t OperationTimeSlice() const noexcept;
    const PackageManagerSettings& Settings() const noexcept;

private:
    struct State;
    // One update's work, the jobs advanced until `deadline`; with a `waitDeadline`, a job's work in its first
    // update is waited for until then.
    void Advance(std::chrono::steady_clock::time_point deadline,
                 std::optional<std::chrono::steady_clock::time_point> waitDeadline);

    std::shared_ptr<State> _state;
};

}  // namespace Kelvane::Packages
