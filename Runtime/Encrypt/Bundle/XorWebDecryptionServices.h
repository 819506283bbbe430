#pragma once
// Decryption of downloaded bundles under the XOR scheme.

#include <memory>
#include <utility>

#include "Platform/Packages/IWebDecryptionServices.h"
#include "Runtime/Encrypt/Config/XorConfig.h"

namespace Kelvane::Core::Encrypt::Bundle {

class XorWebDecryptionServices : public Packages::IWebDecryptionServices {
public:
    explicit XorWebDecryptionServices(std::shared_ptr<Config::XorConfig> config) : _config(std::move(config)) {}

    // Decrypts the downloaded bytes and loads the bundle from memory.
    Packages::WebBundleLoadResult LoadWebBundle(Packages::WebBundleFileInfo fileInfo) const override;

private:
    const std::shared_ptr<Config::XorConfig> _config;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
