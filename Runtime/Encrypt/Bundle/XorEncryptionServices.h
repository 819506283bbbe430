#pragma once
// Bundle encryption under the XOR scheme: refused at run time (bundles are encrypted with kelvane-pack).

#include <memory>
#include <utility>

#include "Platform/Packages/IEncryptionServices.h"
#include "Runtime/Encrypt/Config/XorConfig.h"

namespace Kelvane::Core::Encrypt::Bundle {

class XorEncryptionServices : public Packages::IEncryptionServices {
public:
    explicit XorEncryptionServices(std::shared_ptr<Config::XorConfig> config) : _config(std::move(config)) {}

    // Raises NotSupportedException.
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo& fileInfo) const override;

private:
    [[maybe_unused]] const std::shared_ptr<Config::XorConfig> _config;  // unused: every request is refused
};

}  // namespace Kelvane::Core::Encrypt::Bundle
