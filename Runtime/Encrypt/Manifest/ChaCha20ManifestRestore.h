#pragma once
// Manifest restore under the ChaCha20 scheme.

#include <memory>
#include <utility>

#include "Platform/Packages/IManifestRestoreServices.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"

namespace Kelvane::Core::Encrypt::Manifest {

class ChaCha20ManifestRestore : public Packages::IManifestRestoreServices {
public:
    explicit ChaCha20ManifestRestore(std::shared_ptr<Config::ChaCha20Config> config) : _config(std::move(config)) {}

    // Decrypts the stored manifest into a new buffer.
    std::vector<std::uint8_t> Restore(std::vector<std::uint8_t> fileData) const override;

private:
    const std::shared_ptr<Config::ChaCha20Config> _config;
};

}  // namespace Kelvane::Core::Encrypt::Manifest
