#pragma once
// Manifest restore under the XOR scheme.

#include <memory>
#include <utility>

#include "Platform/Packages/IManifestRestoreServices.h"
#include "Runtime/Encrypt/Config/XorConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

class XorManifestRestore : public Packages::IManifestRestoreServices {
public:
    explicit XorManifestRestore(std::shared_ptr<Config::XorConfig> config) : _config(std::move(config)) {}

    // XORs the stored manifest in place and hands back the same buffer.
    std::vector<std::uint8_t> Restore(std::vector<std::uint8_t> fileData) const override;

private:
    const std::shared_ptr<Config::XorConfig> _config;
};

}  // namespace Kelvane::Core::Encrypt::Manifest
