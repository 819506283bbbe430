#pragma once

#include <cstdint>

namespace Kelvane::Core::Update {

// Stages the package update reports through PackageInitializationCallbacks::OnStatusUpdate.
enum class PackageInitializationStatus : std::int32_t {
    InitializingPackage = 0,
    GettingVersion = 1,
    UpdatingManifest = 2,
    CheckingUpdate = 3,
    DownloadingResources = 4,
    Completed = 5,
    Failed = 6,  // has a text, never reported: failures go through OnError
};

}  // namespace Kelvane::Core::Update
