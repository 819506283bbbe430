#pragma once
// Fetching a package file from the server (worker threads): the main URL, then the fallback URL when that fails.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Packages/IRemoteFileSource.h"
#include "Platform/Packages/IRemoteServices.h"

namespace Kelvane::Packages::Internal {

// Raises IOException naming the package, the file and each URL's cause; the transport's own messages are kept
// whole, so a caller can still tell network failures apart. Cancelled, it stops the fetch running and tries
// no fallback.
std::vector<std::uint8_t> FetchPackageFile(const IRemoteFileSource* source, const IRemoteServices* remote,
                                           const std::string& packageName, const std::string& fileName,
                                           int timeoutSeconds, const std::shared_ptr<RemoteCancellation>& cancellation,
                                           bool appendTimeTicks = false);

}  // namespace Kelvane::Packages::Internal
