#pragma once
// Encryption of bundle files while a package is built, implemented by the application.

#include "Platform/Packages/BundleFileInfo.h"
#include "Platform/Packages/EncryptResult.h"

namespace Kelvane::Packages {

class IEncryptionServices {
public:
    virtual ~IEncryptionServices() = default;

    virtual EncryptResult EncryptBundle(const BundleFileInfo& fileInfo) const = 0;

protected:
    IEncryptionServices() = default;
    IEncryptionServices(const IEncryptionServices&) = default;
    IEncryptionServices& operator=(const IEncryptionServices&) = default;
};

}  // namespace Kelvane::Packages
