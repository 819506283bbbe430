/*
 * Turns a downloaded ChaCha20 bundle into a loaded one, by decrypting the whole payload and
 * loading the result from memory.
 */
#include "Runtime/Encrypt/Bundle/ChaCha20WebDecryptionServices.h"

#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

namespace Kelvane::Core::Encrypt::Bundle {

Packages::WebBundleLoadResult ChaCha20WebDecryptionServices::LoadWebBundle(
    Packages::WebBundleFileInfo fileInfo) const {
    // Raises InvalidOperationException if the service was built without a configuration, before
    // decryption starts.
    const auto& config = Config::ChaCha20Config::Require(_config);
    return {.bundle = Zeltra::AssetBundle::LoadFromMemory(
                Shared::ChaCha20Util::ChaCha20Decrypt(fileInfo.fileData, config.key, config.nonce))};
}

}  // namespace Kelvane::Core::Encrypt::Bundle
