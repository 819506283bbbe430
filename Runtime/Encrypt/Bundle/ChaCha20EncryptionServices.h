#pragma once
// Bundle encryption under the ChaCha20 scheme: refused at run time (bundles are encrypted with kelvane-pack).

#include <memory>
#include <utility>

#include "Platform/Packages/IEncryptionServices.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"

namespace Kelvane::Core::Encrypt::Bundle {

class ChaCha20EncryptionServices : public Packages::IEncryptionServices {
public:
    explicit ChaCha20EncryptionServices(std::shared_ptr<Config::ChaCha20Config> config) : _config(std::move(config)) {}

    // Raises NotSupportedException.
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo& fileInfo) const override;

private:
    [[maybe_unused]] const std::shared_ptr<Config::ChaCha20Config> _config;  // unused: every request is refused
};

}  // namespace Kelvane::Core::Encrypt::Bundle
