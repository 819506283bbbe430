/*
 * Decrypts local bundle files into plain byte buffers with the key and IV of the configuration
 * given at construction.
 */
#include "Runtime/Encrypt/Bundle/AesDecryptionServices.h"

#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Shared/AesUtil.h"

namespace Kelvane::Core::Encrypt::Bundle {

std::vector<std::uint8_t> AesDecryptionServices::DecryptFile(const std::string& path) const {
    const auto& config = Config::AesConfig::Require(_config);
    // The explicit path type selects the AesDecrypt overload that takes a file, not the one given
    // bytes.
    return Shared::AesUtil::AesDecrypt(std::filesystem::path(path), config.key, config.iv);
}

std::vector<std::uint8_t> AesDecryptionServices::DecryptFileInMemory(const std::string& path) const {
    const auto& config = Config::AesConfig::Require(_config);
    return Shared::AesUtil::AesDecrypt(Zeltra::ReadAll(path), config.key, config.iv);
}

}  // namespace Kelvane::Core::Encrypt::Bundle
