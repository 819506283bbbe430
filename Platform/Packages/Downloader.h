#pragma once
// Downloads the bundles the active manifest needs that are neither cached nor built in. The counts are fixed
// when the downloader is created and readable before BeginDownload.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Packages/PackageOperation.h"
#include "Platform/Packages/DownloadProgress.h"

namespace Kelvane::Packages {

class Downloader : public AsyncOperation {
public:
    Downloader(std::string packageName, std::int32_t totalDownloadCount, std::int64_t totalDownloadBytes)
        : _packageName(std::move(packageName)),
          _totalDownloadCount(totalDownloadCount),
          _totalDownloadBytes(totalDownloadBytes) {}

    std::int32_t TotalDownloadCount() const noexcept { return _totalDownloadCount; }
    std::int64_t TotalDownloadBytes() const noexcept { return _totalDownloadBytes; }

    // Called on the main thread with each progress snapshot; an empty callback adds nothing.
    void AddProgressCallback(DownloadProgressCallback callback) {
        if (callback) _progressCallbacks.push_back(std::move(callback));
    }

    // Starts the download; the operation completes when every file is done or one failed for good. Nothing to
    // download succeeds in the next update. A second call does nothing.
    virtual void BeginDownload() = 0;

protected:
    // Sets the progress and hands the snapshot to the callbacks (main thread).
    void ReportProgress(std::int32_t currentDownloadCount, std::int64_t currentDownloadBytes);

private:
    std::string _packageName;
    std::int32_t _totalDownloadCount;
    std::int64_t _totalDownloadBytes;
    std::vector<DownloadProgressCallback> _progressCallbacks;
};

}  // namespace Kelvane::Packages
