#pragma once
// A resource package of the asset package manager: its file systems, its active manifest and the loads of its
// assets. Every operation is started on the main thread; asynchronous ones advance in the manager's Update().

#include <cstddef>
#include <memory>
#include <string>

#include "Platform/Async/Task.h"
#include "Platform/Packages/AssetHandle.h"
#include "Platform/Packages/PackageOperation.h"
#include "Platform/Packages/ClearModes.h"
#include "Platform/Packages/Downloader.h"
#include "Platform/Packages/InitializeParameters.h"
#include "Platform/Packages/ManifestPin.h"
#include "Platform/Packages/RequestReleaseOperation.h"
#include "Platform/Packages/RequestVersionOperation.h"
#include "Platform/Packages/SceneHandle.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"

namespace Kelvane::Packages {

class Package {
public:
    virtual ~Package() = default;

    virtual const std::string& PackageName() const = 0;

    // Opens the file systems (online: cache and optionally built-in; offline: built-in only) and, when the
    // cache or the built-in copy has a manifest, makes the newest one known to it active. Once per package.
    virtual std::shared_ptr<AsyncOperation> InitializeAsync(InitializeParameters parameters) = 0;
    // The server's current version of the package (online only). appendTimeTicks adds the time ticks rounded to
    // the manager's freshness step (VersionQuery.h).
    virtual std::shared_ptr<RequestVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks,
                                                                                int timeoutSeconds) = 0;
    // Starts reading and checking the cached manifest of `version` in the background (the version this device ran
    // last, which the server most likely names again), so that the next manifest update, when it is of the same
    // version, takes it instead of reading it then: a start's file work overlaps its version request. Nothing
    // becomes active; a pin given to that update is checked against the file read. Does nothing before the package
    // is initialized, offline, or for a name that is no version. A package that reads nothing ahead ignores it.
    virtual void ReadManifestAhead(std::string /*version*/) {}
    // Makes the manifest of `version` active: from the cache, else from the built-in copy, else from the server.
    virtual std::shared_ptr<AsyncOperation> UpdatePackageManifestAsync(std::string version, int timeoutSeconds) = 0;
    // The server's release record, its bytes as served (online only). Fails for a body of more than `maxBytes`.
    virtual std::shared_ptr<RequestReleaseOperation> RequestReleaseRecordAsync(bool appendTimeTicks, int timeoutSeconds,
                                                                               std::size_t maxBytes) = 0;
    // As above, taking only the manifest file the pin names from any source; fails with a
    // ManifestPinMismatchException (storing nothing) for another one.
    virtual std::shared_ptr<AsyncOperation> UpdatePinnedManifestAsync(std::string version, int timeoutSeconds,
                                                                      const ManifestPin& pin) = 0;
    // The bundles of the active manifest that are neither cached (and sound) nor built in.
    virtual std::shared_ptr<Downloader> CreateDownloader(int downloadingMaxNumber, int failedTryAgain) = 0;
    // As CreateDownloader, for the manifest active at the call, with the look at the device off the main thread
    // where the package can (for many bundles it takes milliseconds); this default looks at once.
    virtual Async::Task<std::shared_ptr<Downloader>> CreateDownloaderAsync(int downloadingMaxNumber,
                                                                           int failedTryAgain) {
        co_return CreateDownloader(downloadingMaxNumber, failedTryAgain);
    }
    virtual std::shared_ptr<AsyncOperation> ClearCacheFilesAsync(ClearCacheMode mode) = 0;

    // Whether the active manifest names the location.
    virtual bool IsLocationKnown(const std::string& location) const = 0;
    virtual std::shared_ptr<AssetHandle> LoadTextAssetAsync(const std::string& location) = 0;
    virtual std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& location, Zeltra::LoadSceneMode mode,
                                                        bool activationHeld, unsigned priority = 0) = 0;

    // The version of the active manifest; empty when none is active.
    virtual std::string GetPackageVersion() const = 0;
};

}  // namespace Kelvane::Packages
