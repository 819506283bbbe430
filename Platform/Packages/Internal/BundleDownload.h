#pragma once
// The downloader of a package: fetches the missing bundles through the remote file source, at most
// `maxConcurrent` at once, each tried 1 + `retries` times, and stores each in the cache once it has the size and
// SHA-256 the manifest gives. Progress is reported from the manager's update.

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Packages/Downloader.h"
#include "Platform/Packages/FileSystems/PackageFileSystem.h"
#include "Platform/Packages/IRemoteFileSource.h"
#include "Platform/Packages/Internal/BackgroundWork.h"
#include "Platform/Packages/Internal/PackageJob.h"

namespace Kelvane::Packages::Internal {

class BundleDownload final : public Downloader, public PackageJob {
public:
    using Enqueue = std::function<void(std::shared_ptr<PackageJob>)>;

    BundleDownload(std::string packageName, std::vector<ManifestBundle> missing,
                   std::shared_ptr<PackageFileSystem> cache, std::shared_ptr<const IRemoteFileSource> source,
                   int maxConcurrent, int retries, Enqueue enqueue);

    void BeginDownload() override;

    bool Advance() override;
    void Cancel(const std::string& reason) override { Fail(reason); }

    static std::int64_t TotalBytesOf(const std::vector<ManifestBundle>& bundles);

private:
    struct Transfer {
        ManifestBundle bundle;
        int attempt = 0;
        BackgroundWork<bool> work;
    };

    void StartTransfers();
    void Start(ManifestBundle bundle, int attempt);
    bool FinishTransfer(Transfer& transfer);

    std::string _packageName;
    std::shared_ptr<PackageFileSystem> _cache;
    std::shared_ptr<const IRemoteFileSource> _source;
    int _maxConcurrent;
    int _retries;
    Enqueue _enqueue;
    bool _begun = false;
    std::deque<std::pair<ManifestBundle, int>> _waiting;  // bundle and attempts made
    std::vector<std::unique_ptr<Transfer>> _running;
    std::int32_t _doneCount = 0;
    std::int64_t _doneBytes = 0;
};

}  // namespace Kelvane::Packages::Internal
