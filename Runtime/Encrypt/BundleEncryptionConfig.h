#pragma once
// Base of the cipher schemes. Each service is built on first use from the key configuration as it
// is then (possibly not found) and kept for the life of the scheme: a configuration that becomes
// loadable later is not seen by a service already built.

#include <memory>

#include "Runtime/Encrypt/IBundleEncryptionConfig.h"

namespace Kelvane::Core::Encrypt {

template <class TManifestConfig, class TManifestEncryptionConfig, class TBundleConfig, class TEncryption,
          class TDecryption, class TWebDecryption>
class BundleEncryptionConfig : public IBundleEncryptionConfig {
public:
    virtual std::shared_ptr<TManifestConfig> ManifestConfig() = 0;
    virtual std::shared_ptr<TBundleConfig> BundleConfig() = 0;

    std::shared_ptr<Zeltra::DataAsset> ManifestConfigAsset() override { return ManifestConfig(); }
    std::shared_ptr<Zeltra::DataAsset> BundleConfigAsset() override { return BundleConfig(); }

    std::shared_ptr<IManifestEncryptionConfig> ManifestEncryptionConfig() override {
        if (!_manifestEncryptionConfigInstance)
            _manifestEncryptionConfigInstance = std::make_shared<TManifestEncryptionConfig>(ManifestConfig());
        return _manifestEncryptionConfigInstance;
    }

    std::shared_ptr<Packages::IEncryptionServices> Encryption() override { return Lazy(_encryptionInstance); }
    std::shared_ptr<Packages::IDecryptionServices> Decryption() override { return Lazy(_decryptionInstance); }
    std::shared_ptr<Packages::IWebDecryptionServices> WebDecryption() override { return Lazy(_webDecryptionInstance); }

private:
    template <class TService>
    std::shared_ptr<TService> Lazy(std::shared_ptr<TService>& field) {
        if (!field) field = std::make_shared<TService>(BundleConfig());
        return field;
    }

    std::shared_ptr<TManifestEncryptionConfig> _manifestEncryptionConfigInstance;
    std::shared_ptr<TEncryption> _encryptionInstance;
    std::shared_ptr<TDecryption> _decryptionInstance;
    std::shared_ptr<TWebDecryption> _webDecryptionInstance;
};

}  // namespace Kelvane::Core::Encrypt
