#pragma once
// Manifest encryption under the ChaCha20 scheme: refused at run time (manifests are encrypted with kelvane-pack).

#include <memory>
#include <utility>

#include "Platform/Packages/IManifestProcessServices.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"

namespace Kelvane::Core::Encrypt::Manifest {

class ChaCha20ManifestProcess : public Packages::IManifestProcessServices {
public:
    explicit ChaCha20ManifestProcess(std::shared_ptr<Config::ChaCha20Config> config) : _config(std::move(config)) {}

    // Raises NotSupportedException.
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const override;

private:
    [[maybe_unused]] const std::shared_ptr<Config::ChaCha20Config> _config;  // unused: every request is refused
};

}  // namespace Kelvane::Core::Encrypt::Manifest
