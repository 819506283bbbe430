/*
 * Undoes the XOR on a manifest by running the key over the by-value parameter, so a caller that
 * passes a copy keeps its own bytes.
 */
#include "Runtime/Encrypt/Manifest/XorManifestRestore.h"

#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt::Manifest {

std::vector<std::uint8_t> XorManifestRestore::Restore(std::vector<std::uint8_t> fileData) const {
    const auto& config = Config::XorConfig::Require(_config);
    XorBuffer(fileData, config.key);
    return fileData;
}

}  // namespace Kelvane::Core::Encrypt::Manifest
