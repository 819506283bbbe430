/*
 * Decrypts a whole stored manifest with AES; the configuration goes through Require first, so the
 * cipher is called only after that check.
 */
#include "Runtime/Encrypt/Manifest/AesManifestRestore.h"

#include "Runtime/Encrypt/Shared/AesUtil.h"

namespace Kelvane::Core::Encrypt::Manifest {

std::vector<std::uint8_t> AesManifestRestore::Restore(std::vector<std::uint8_t> fileData) const {
    const auto& config = Config::AesConfig::Require(_config);
    return Shared::AesUtil::AesDecrypt(fileData, config.key, config.iv);
}

}  // namespace Kelvane::Core::Encrypt::Manifest
