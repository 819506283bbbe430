#pragma once
// Before a download is offered: the chunk index of every chunked bundle the device lacks is fetched (unless the
// cache holds it), checked against the manifest (size and SHA-256) and kept in the cache beside where the bundle
// will be, and a delta plan is made for each (Delta/DeltaPlan.h) over the bundles the cache and the built-in copy
// hold. A bundle whose index cannot be fetched or read gets no plan, with a log line saying why: it is downloaded
// whole. With no chunk index on the device (a first install) nothing is fetched: every bundle is downloaded whole
// (and keeps its index beside it, BundleDownload.h). Main thread; the file work runs on the executor.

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
