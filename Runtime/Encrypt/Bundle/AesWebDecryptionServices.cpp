/*
 * Turns a downloaded, AES-encrypted bundle into a loaded one without a file: the decrypted bytes
 * go straight to AssetBundle::LoadFromMemory.
 */
#include "Runtime/Encrypt/Bundle/AesWebDecryptionServices.h"

#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Runtime/Encrypt/Shared/AesUtil.h"

namespace Kelvane::Core::Encrypt::Bundle {

Packages::WebBundleLoadResult AesWebDecryptionServices::LoadWebBundle(Packages::WebBundleFileInfo fileInfo) const {
    const auto& config = Config::AesConfig::Require(_config);
    // Only bundle is set; any other result field keeps its default.
    return {.bundle = Zeltra::AssetBundle::LoadFromMemory(
                Shared::AesUtil::AesDecrypt(fileInfo.fileData, config.key, config.iv))};
}

}  // namespace Kelvane::Core::Encrypt::Bundle
