#pragma once
// Bundle encryption under the AES scheme: refused at run time (bundles are encrypted with kelvane-pack).

#include <memory>
#include <utility>

#include "Platform/Packages/IEncryptionServices.h"
#include "Runtime/Encrypt/Config/AesConfig.h"

namespace Kelvane::Core::Encrypt::Bundle {

class AesEncryptionServices : public Packages::IEncryptionServices {
public:
    explicit AesEncryptionServices(std::shared_ptr<Config::AesConfig> config) : _config(std::move(config)) {}

    // Raises NotSupportedException.
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo& fileInfo) const override;

private:
    [[maybe_unused]] const std::shared_ptr<Config::AesConfig> _config;  // unused: every request is refused
};

}  // namespace Kelvane::Core::Encrypt::Bundle
