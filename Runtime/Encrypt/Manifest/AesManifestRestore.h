#pragma once
// Manifest restore under the AES scheme.

#include <memory>
#include <utility>

#include "Platform/Packages/IManifestRestoreServices.h"
#include "Runtime/Encrypt/Config/AesConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

class AesManifestRestore : public Packages::IManifestRestoreServices {
public:
    explicit AesManifestRestore(std::shared_ptr<Config::AesConfig> config) : _config(std::move(config)) {}

    // Decrypts the stored manifest into a new buffer.
    std::vector<std::uint8_t> Restore(std::vector<std::uint8_t> fileData) const override;

private:
    const std::shared_ptr<Config::AesConfig> _config;
};

}  // namespace Kelvane::Core::Encrypt::Manifest
