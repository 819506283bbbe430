/*
 * Undoes the XOR of a downloaded bundle in place, then moves that same buffer into the memory
 * load.
 */
#include "Runtime/Encrypt/Bundle/XorWebDecryptionServices.h"

#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt::Bundle {

Packages::WebBundleLoadResult XorWebDecryptionServices::LoadWebBundle(Packages::WebBundleFileInfo fileInfo) const {
    // A missing configuration raises here, before the buffer is altered.
    const auto& config = Config::XorConfig::Require(_config);
    XorBuffer(fileInfo.fileData, config.key);
    return {.bundle = Zeltra::AssetBundle::LoadFromMemory(std::move(fileInfo.fileData))};
}

}  // namespace Kelvane::Core::Encrypt::Bundle
