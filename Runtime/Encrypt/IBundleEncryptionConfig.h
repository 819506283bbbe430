#pragma once
// A cipher scheme: its key configurations and the services handed to the package manager.

#include <memory>

#include "Platform/Packages/IDecryptionServices.h"
#include "Platform/Packages/IEncryptionServices.h"
#include "Platform/Packages/IWebDecryptionServices.h"
#include "Platform/Zeltra/Resources/DataAsset.h"
#include "Runtime/Encrypt/IManifestEncryptionConfig.h"

namespace Kelvane::Core::Encrypt {

class IBundleEncryptionConfig {
public:
    virtual ~IBundleEncryptionConfig() = default;

    // The key configurations; empty while not found in the built-in resources.
    virtual std::shared_ptr<Zeltra::DataAsset> ManifestConfigAsset() = 0;
    virtual std::shared_ptr<Zeltra::DataAsset> BundleConfigAsset() = 0;
    // The services, each built on first use and the same object from then on.
    virtual std::shared_ptr<IManifestEncryptionConfig> ManifestEncryptionConfig() = 0;
    virtual std::shared_ptr<Packages::IEncryptionServices> Encryption() = 0;
    virtual std::shared_ptr<Packages::IDecryptionServices> Decryption() = 0;
    virtual std::shared_ptr<Packages::IWebDecryptionServices> WebDecryption() = 0;

protected:
    IBundleEncryptionConfig() = default;
    IBundleEncryptionConfig(const IBundleEncryptionConfig&) = default;
    IBundleEncryptionConfig& operator=(const IBundleEncryptionConfig&) = default;
};

}  // namespace Kelvane::Core::Encrypt
