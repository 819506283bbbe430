#include "Platform/Packages/Downloader.h"

namespace Kelvane::Packages {

void Downloader::ReportProgress(std::int32_t currentDownloadCount, std::int64_t currentDownloadBytes) {
    const float progress =
        _totalDownloadBytes > 0
            ? static_cast<float>(static_cast<double>(currentDownloadBytes) / static_cast<double>(_totalDownloadBytes))
            : 1.0F;
    SetProgress(progress);
    const DownloadProgress snapshot{.packageName = _packageName,
                                    .progress = Progress(),
                                    .totalDownloadCount = _totalDownloadCount,
                                    .currentDownloadCount = currentDownloadCount,
                                    .totalDownloadBytes = _totalDownloadBytes,
                                    .currentDownloadBytes = currentDownloadBytes};
    for (const auto& callback : _progressCallbacks) callback(snapshot);
}

}  // namespace Kelvane::Packages
