#pragma once
// Before a download is offered: the chunk index of every chunked bundle the device lacks is fetched (unless the
// cache holds it; all at once, within the transport's limits) and checked against the manifest (size and SHA-256),
// and a delta plan is made for each (Delta/DeltaPlan.h) over the chunks of the bundles the cache and the built-in
// copy hold. The fetched indexes stay in memory: a bundle's index is stored beside it once the bundle is in place
// (BundleDownload.h). A bundle whose index cannot be fetched or read gets no plan, with a log line saying why: it is
// downloaded whole. With no chunk on the device (a first install without a built-in copy) nothing is fetched.
// Main thread; the file work runs on the executor.

#include <memory>
#include <string>

#include "Platform/Async/Task.h"
#include "Platform/Packages/FileSystems/PackageFileSystem.h"
#include "Platform/Packages/IRemoteFileSource.h"
#include "Platform/Packages/Internal/BundleDownload.h"

namespace Kelvane::Packages::Internal {

struct DeltaSearch {
    std::string packageName;
    std::shared_ptr<const ManifestIndex> manifest;
    std::shared_ptr<PackageFileSystem> cache;
    std::shared_ptr<PackageFileSystem> builtin;
    std::shared_ptr<const IRemoteFileSource> source;
    int timeoutSeconds = 60;
    std::shared_ptr<RemoteCancellation> cancellation;
};

Async::Task<BundleDownload::DeltaPlans> PrepareDeltas(DeltaSearch search);

}  // namespace Kelvane::Packages::Internal
