#pragma once
// What the web decryption service gives back: the loaded bundle.

#include <memory>

#include "Platform/Zeltra/Bundles/AssetBundle.h"

namespace Kelvane::Packages {

struct WebBundleLoadResult {
    std::shared_ptr<Zeltra::AssetBundle> bundle{};
};

}  // namespace Kelvane::Packages
