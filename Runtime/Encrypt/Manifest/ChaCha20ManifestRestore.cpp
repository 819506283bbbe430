/*
 * Turns a stored manifest back into plain bytes with the configured key and nonce, which are
 * fetched anew on each call.
 */
#include "Runtime/Encrypt/Manifest/ChaCha20ManifestRestore.h"

#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

namespace Kelvane::Core::Encrypt::Manifest {

std::vector<std::uint8_t> ChaCha20ManifestRestore::Restore(std::vector<std::uint8_t> fileData) const {
    const auto& config = Config::ChaCha20Config::Require(_config);
    return Shared::ChaCha20Util::ChaCha20Decrypt(fileData, config.key, config.nonce);
}

}  // namespace Kelvane::Core::Encrypt::Manifest
