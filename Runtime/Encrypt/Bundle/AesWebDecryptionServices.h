#pragma once
// Decryption of downloaded bundles under the AES scheme.

#include <memory>
#include <utility>

#include "Platform/Packages/IWebDecryptionServices.h"
#include "Runtime/Encrypt/Config/AesConfig.h"

namespace Kelvane::Core::Encrypt::Bundle {

class AesWebDecryptionServices : public Packages::IWebDecryptionServices {
public:
    explicit AesWebDecryptionServices(std::shared_ptr<Config::AesConfig> config) : _config(std::move(config)) {}

    // Decrypts the downloaded bytes and loads the bundle from memory.
    Packages::WebBundleLoadResult LoadWebBundle(Packages::WebBundleFileInfo fileInfo) const override;

private:
    const std::shared_ptr<Config::AesConfig> _config;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
