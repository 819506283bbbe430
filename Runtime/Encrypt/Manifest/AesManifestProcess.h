#pragma once
// Manifest encryption under the AES scheme: refused at run time (manifests are encrypted with kelvane-pack).

#include <memory>
#include <utility>

#include "Platform/Packages/IManifestProcessServices.h"
#include "Runtime/Encrypt/Config/AesConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

class AesManifestProcess : public Packages::IManifestProcessServices {
public:
    explicit AesManifestProcess(std::shared_ptr<Config::AesConfig> config) : _config(std::move(config)) {}

    // Raises NotSupportedException.
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const override;

private:
    [[maybe_unused]] const std::shared_ptr<Config::AesConfig> _config;  // unused: every request is refused
};

}  // namespace Kelvane::Core::Encrypt::Manifest
