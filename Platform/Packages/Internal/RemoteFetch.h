#pragma once
// Fetching a package file from the server: the main URL, then the fallback URL when that fails. Main thread;
// the source's answers come back through Scheduler::Post.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/Task.h"
#include "Platform/Packages/IRemoteFileSource.h"
#include "Platform/Packages/IRemoteServices.h"

namespace Kelvane::Packages::Internal {

// Fails with a Net::TransferException (an IOException) naming the package, the file and each URL's cause, of
// the kind of the last URL's failure; the transport's own messages are
// kept whole, so a caller can still tell network failures apart. Cancelled, it stops the fetch running and tries
// no fallback. With a freshness step, each URL gets the time ticks rounded to it (VersionQuery.h).
Async::Task<std::vector<std::uint8_t>> FetchPackageFile(std::shared_ptr<const IRemoteFileSource> source,
                                                        const IRemoteServices* remote, std::string packageName,
                                                        std::string fileName, int timeoutSeconds,
                                                        std::shared_ptr<RemoteCancellation> cancellation,
                                                        std::optional<std::chrono::seconds> timeTicksStep = {});

// The file stored at `target` once its size and SHA-256 are the expected ones (no more than `expectedSize` bytes
// are read); fails as FetchPackageFile does, a file of another size or hash with the transport's mismatch kind.
Async::Task<> DownloadPackageFile(std::shared_ptr<const IRemoteFileSource> source, const IRemoteServices* remote,
                                  std::string packageName, std::string fileName, std::filesystem::path target,
                                  std::uint64_t expectedSize, std::string expectedSha256, int timeoutSeconds,
                                  std::shared_ptr<RemoteCancellation> cancellation);

}  // namespace Kelvane::Packages::Internal
