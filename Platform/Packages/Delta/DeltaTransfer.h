#pragma once
// A delta download of one chunked bundle: its missing ranges fetched with Range requests (at most `maxInFlight`
// at once), then the bundle rebuilt on the executor (DeltaRebuild.h). A server that ignores Range (200 instead of
// 206), a range answered short or failed, or a rebuilt bundle that does not check out falls back to the whole
// download of the bundle, once, with a log line saying why. Cancelled, it answers cancelled and fetches nothing
// more. `progress` counts the bytes fetched (the ranges', then the whole download's after them); `done` is called
// once, from any thread.

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Packages/Delta/DeltaPlan.h"
#include "Platform/Packages/FileSystems/PackageFileSystem.h"
#include "Platform/Packages/IRemoteFileSource.h"

namespace Kelvane::Packages::Delta {

struct DeltaTransferRequest {
    std::string packageName;
    std::shared_ptr<const IRemoteFileSource> source;
    // The cache the bundle is rebuilt in; its decryption service's range cipher encrypts it.
    std::shared_ptr<PackageFileSystem> cache;
    std::shared_ptr<const DeltaPlan> plan;
    int maxInFlight = 1;
    // The whole download of the bundle (its URL is the ranges' too), the fallback.
    RemoteDownloadRequest whole;
};

void StartDeltaTransfer(DeltaTransferRequest request, RemoteDownloadProgress progress, RemoteDownloadCallback done);

}  // namespace Kelvane::Packages::Delta
