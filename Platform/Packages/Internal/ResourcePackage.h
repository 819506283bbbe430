#pragma once
// The package of ResourcePackageManager. Its operations start on the main thread and queue a job, which the
// manager's update advances; file work runs on worker threads and never touches the package itself.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.h"
#include "Platform/Packages/FileSystems/PackageFileSystem.h"
#include "Platform/Packages/Internal/BundleDownload.h"
#include "Platform/Packages/Internal/ManifestReadAhead.h"
#include "Platform/Packages/Internal/PackageJob.h"
#include "Platform/Packages/Package.h"
#include "Platform/Packages/ResourcePackageManager.h"

namespace Kelvane::Packages::Internal {

class ResourcePackage final : public Package, public std::enable_shared_from_this<ResourcePackage> {
public:
    ResourcePackage(std::string name, const PackageManagerSettings& settings);

    const std::string& PackageName() const override { return _name; }
    std::shared_ptr<AsyncOperation> InitializeAsync(InitializeParameters parameters) override;
    std::shared_ptr<RequestVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks,
                                                                        int timeoutSeconds) override;
    void ReadManifestAhead(std::string version) override;
    std::shared_ptr<AsyncOperation> UpdatePackageManifestAsync(std::string version, int timeoutSeconds) override;
    std::shared_ptr<RequestReleaseOperation> RequestReleaseRecordAsync(bool appendTimeTicks, int timeoutSeconds,
                                                                       std::size_t maxBytes) override;
    std::shared_ptr<AsyncOperation> UpdatePinnedManifestAsync(std::string version, int timeoutSeconds,
                                                              const ManifestPin& pin) override;
    std::shared_ptr<Downloader> CreateDownloader(int downloadingMaxNumber, int failedTryAgain) override;
    Async::Task<std::shared_ptr<Downloader>> CreateDownloaderAsync(int downloadingMaxNumber,
                                                                   int failedTryAgain) override;
    std::shared_ptr<AsyncOperation> ClearCacheFilesAsync(ClearCacheMode mode) override;
    bool IsLocationKnown(const std::string& location) const override;
    std::shared_ptr<AssetHandle> LoadTextAssetAsync(const std::string& location) override;
    std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& location, Zeltra::LoadSceneMode mode,
                                                bool activationHeld, unsigned priority) override;
    std::string GetPackageVersion() const override;

    // The manager's side.
    std::vector<std::shared_ptr<PackageJob>> TakeJobs() { return std::exchange(_jobs, {}); }
    // The package has left the manager (destroyed, or the manager shut down): whatever it starts from now on
    // fails at once with `reason`.
    void Retire(std::string reason) { _retired = std::move(reason); }
    const std::string& RetiredReason() const noexcept { return _retired; }
    void ReturnJobs(std::vector<std::shared_ptr<PackageJob>> jobs);
    bool HasJobs() const noexcept { return !_jobs.empty(); }

    const std::shared_ptr<PackageFileSystem>& CacheFileSystem() const noexcept { return _cache; }
    const std::shared_ptr<PackageFileSystem>& BuiltinFileSystem() const noexcept { return _builtin; }

private:
    enum class Phase { New, Initializing, Ready };

    void Queue(std::shared_ptr<PackageJob> job);
    // The reason an operation cannot run now (not initialized, no active manifest), or empty.
    std::string NotReady(bool needsManifest) const;
    std::shared_ptr<AsyncOperation> UpdateManifest(std::string version, int timeoutSeconds,
                                                   std::optional<ManifestPin> pin);
    std::shared_ptr<PackageFileSystem> MakeFileSystem(const FileSystemParameters& parameters) const;
    // The download of `missing`, with the plans among `plans` that are theirs.
    std::shared_ptr<Downloader> MakeDownloader(std::vector<ManifestBundle> missing,
                                               const BundleDownload::DeltaPlans& plans, int downloadingMaxNumber,
                                               int failedTryAgain);
    const ManifestAsset* FindForLoad(const std::string& location, AssetKind kind, AsyncOperation& operation) const;

    std::string _name;
    const PackageManagerSettings _settings;
    Phase _phase = Phase::New;
    bool _copyBuiltinManifest = false;
    std::shared_ptr<PackageFileSystem> _cache;
    std::shared_ptr<PackageFileSystem> _builtin;
    std::shared_ptr<const ManifestIndex> _active;
    // What a download of the active manifest's missing chunked bundles fetches, made with it.
    BundleDownload::DeltaPlans _deltas;
    std::vector<std::shared_ptr<PackageJob>> _jobs;
    std::string _retired;
    // The cached manifest of a version read ahead of its update (ReadManifestAhead), taken by the next update.
    struct PendingReadAhead {
        std::string version;
        Async::Task<ReadAhead> read;
        // Set when the manifest is asked for: the read ahead's check of the cached bundles stops.
        std::shared_ptr<std::atomic<bool>> enough;
    };
    std::optional<PendingReadAhead> _readAhead;
};

}  // namespace Kelvane::Packages::Internal
