#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Kelvane::Packages {

// A downloader's progress at one moment, handed to its progress callbacks on the main thread.
struct DownloadProgress {
    std::string packageName;
    float progress = 0.0F;  // 0 to 1
    std::int32_t totalDownloadCount = 0;
    std::int32_t currentDownloadCount = 0;
    std::int64_t totalDownloadBytes = 0;
    std::int64_t currentDownloadBytes = 0;
};

using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;

}  // namespace Kelvane::Packages
