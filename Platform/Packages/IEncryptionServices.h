#pragma once
// Encryption of bundle files while a package is built, implemented by the application.

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Packages/BundleFileInfo.h"
#include "Platform/Packages/EncryptResult.h"

namespace Kelvane::Packages {

class IEncryptionServices {
public:
    virtual ~IEncryptionServices() = default;

    // Encrypts the file under fileInfo.nonce, or under the scheme's configured nonce when none is given (format 1).
    virtual EncryptResult EncryptBundle(const BundleFileInfo& fileInfo) const = 0;
    // The nonce EncryptBundle would choose for these plain bytes; none for a scheme without one. A builder that must
    // write the nonce into the plain bytes themselves (a chunked bundle's index) asks first.
    virtual std::vector<std::uint8_t> NonceFor(std::span<const std::uint8_t> /*plain*/) const { return {}; }

protected:
    IEncryptionServices() = default;
    IEncryptionServices(const IEncryptionServices&) = default;
    IEncryptionServices& operator=(const IEncryptionServices&) = default;
};

}  // namespace Kelvane::Packages
