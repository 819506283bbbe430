#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "Platform/Async/Task.h"
#include "Platform/Packages/DownloadProgress.h"
#include "Runtime/Update/PackageInitializationStatus.h"

namespace Kelvane::Core::Update {

// How the package update reports to its caller. Every callback is optional (empty = not set) and is tested
// before it is called; an empty OnDownloadPrompt lets the download go ahead without asking.
struct PackageInitializationCallbacks {
    std::function<void(PackageInitializationStatus)> OnStatusUpdate;
    // The remote package version, once it is known.
    std::function<void(const std::string&)> OnVersionUpdate;
    // File count and total bytes to download; true lets the download go ahead.
    std::function<Async::Task<bool>(std::int32_t, std::int64_t)> OnDownloadPrompt;
    Packages::DownloadProgressCallback OnDownloadProgress;
    std::function<void()> OnDownloadStart;
    std::function<void()> OnDownloadComplete;
    // The error of a failed update, awaited before the update yields false.
    std::function<Async::Task<>(std::exception_ptr)> OnError;
};

}  // namespace Kelvane::Core::Update
