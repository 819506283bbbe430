#pragma once
// Manifest encryption under the XOR scheme: refused at run time (manifests are encrypted with kelvane-pack).

#include <memory>
#include <utility>

#include "Platform/Packages/IManifestProcessServices.h"
#include "Runtime/Encrypt/Config/XorConfig.h"

namespace Kelvane::Core::Encrypt::Manifest {

class XorManifestProcess : public Packages::IManifestProcessServices {
public:
    explicit XorManifestProcess(std::shared_ptr<Config::XorConfig> config) : _config(std::move(config)) {}

    // Raises NotSupportedException.
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const override;

private:
    [[maybe_unused]] const std::shared_ptr<Config::XorConfig> _config;  // unused: every request is refused
};

}  // namespace Kelvane::Core::Encrypt::Manifest
