#pragma once
// What a decryption service gives back for a bundle load. The service fills the slots that apply.

#include <memory>

#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Bundles/AssetBundleCreateRequest.h"
#include "Platform/Zeltra/Files/Stream.h"

namespace Kelvane::Packages {

struct BundleLoadResult {
    // The bundle, for synchronous loads.
    std::shared_ptr<Zeltra::AssetBundle> bundle{};
    // The pending load, for asynchronous loads.
    std::shared_ptr<Zeltra::AssetBundleCreateRequest> createRequest{};
    // The stream the bundle is read through: the package manager keeps it open while the bundle
    // is in use and closes it afterwards. Empty for loads from memory.
    std::shared_ptr<Zeltra::Stream> managedStream{};
};

}  // namespace Kelvane::Packages
