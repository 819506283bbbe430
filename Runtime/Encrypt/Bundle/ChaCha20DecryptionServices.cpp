/*
 * Decrypts a local bundle file by passing its path, key and nonce to ChaCha20Util;
 * DecryptFileInMemory forwards to the same method.
 */
#include "Runtime/Encrypt/Bundle/ChaCha20DecryptionServices.h"

#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

namespace Kelvane::Core::Encrypt::Bundle {

std::vector<std::uint8_t> ChaCha20DecryptionServices::DecryptFile(const std::string& path) const {
    const auto& config = Config::ChaCha20Config::Require(_config);
    return Shared::ChaCha20Util::ChaCha20Decrypt(std::filesystem::path(path), config.key, config.nonce);
}

}  // namespace Kelvane::Core::Encrypt::Bundle
