#pragma once
// Decryption of downloaded bundles under the ChaCha20 scheme.

#include <memory>
#include <utility>

#include "Platform/Packages/IWebDecryptionServices.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"

namespace Kelvane::Core::Encrypt::Bundle {

class ChaCha20WebDecryptionServices : public Packages::IWebDecryptionServices {
public:
    explicit ChaCha20WebDecryptionServices(std::shared_ptr<Config::ChaCha20Config> config)
        : _config(std::move(config)) {}

    // Decrypts the downloaded bytes and loads the bundle from memory.
    Packages::WebBundleLoadResult LoadWebBundle(Packages::WebBundleFileInfo fileInfo) const override;

private:
    const std::shared_ptr<Config::ChaCha20Config> _config;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
