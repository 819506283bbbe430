#pragma once
// Decryption of bundles delivered as downloaded bytes, implemented by the application.

#include "Platform/Packages/WebBundleFileInfo.h"
#include "Platform/Packages/WebBundleLoadResult.h"

namespace Kelvane::Packages {

class IWebDecryptionServices {
public:
    virtual ~IWebDecryptionServices() = default;

    // Takes the downloaded bytes over (move them in); the service may decrypt them in place.
    virtual WebBundleLoadResult LoadWebBundle(WebBundleFileInfo fileInfo) const = 0;

protected:
    IWebDecryptionServices() = default;
    IWebDecryptionServices(const IWebDecryptionServices&) = default;
    IWebDecryptionServices& operator=(const IWebDecryptionServices&) = default;
};

}  // namespace Kelvane::Packages
