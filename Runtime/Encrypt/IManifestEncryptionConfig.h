#pragma once
// A scheme's pair of manifest services.

#include <memory>

#include "Platform/Packages/IManifestProcessServices.h"
#include "Platform/Packages/IManifestRestoreServices.h"

namespace Kelvane::Core::Encrypt {

class IManifestEncryptionConfig {
public:
    virtual ~IManifestEncryptionConfig() = default;

    // Turns a plain manifest into its stored form (refused at run time).
    virtual std::shared_ptr<Packages::IManifestProcessServices> Encryption() const = 0;
    // Turns a stored manifest back into the plain one.
    virtual std::shared_ptr<Packages::IManifestRestoreServices> Decryption() const = 0;

protected:
    IManifestEncryptionConfig() = default;
    IManifestEncryptionConfig(const IManifestEncryptionConfig&) = default;
    IManifestEncryptionConfig& operator=(const IManifestEncryptionConfig&) = default;
};

}  // namespace Kelvane::Core::Encrypt
