#pragma once
// Base of a scheme's manifest services: both are built at once from the one key configuration.

#include <memory>
#include <utility>

#include "Runtime/Encrypt/IManifestEncryptionConfig.h"

namespace Kelvane::Core::Encrypt {

template <class TConfig, class TEncryption, class TDecryption>
class ManifestEncryptionConfig : public IManifestEncryptionConfig {
public:
    std::shared_ptr<Packages::IManifestProcessServices> Encryption() const override { return _encryption; }
    std::shared_ptr<Packages::IManifestRestoreServices> Decryption() const override { return _decryption; }

protected:
    // The configuration may be empty (not found in the resources): the services then refuse every request.
    explicit ManifestEncryptionConfig(std::shared_ptr<TConfig> config)
        : _encryption(std::make_shared<TEncryption>(config)),
          _decryption(std::make_shared<TDecryption>(std::move(config))) {}

private:
    const std::shared_ptr<TEncryption> _encryption;
    const std::shared_ptr<TDecryption> _decryption;
};

}  // namespace Kelvane::Core::Encrypt
