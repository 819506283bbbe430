#pragma once
// Decryption of local bundle files, implemented by the application and called by the package manager,
// possibly from any thread: implementations are read-only after creation.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Packages/BundleFileInfo.h"
#include "Platform/Packages/BundleLoadResult.h"
#include "Platform/Packages/IRangeCipher.h"

namespace Kelvane::Packages {

class IDecryptionServices {
public:
    virtual ~IDecryptionServices() = default;

    // Synchronous load: fills the bundle (and the stream, when the bundle is read through one).
    virtual BundleLoadResult LoadBundle(const BundleFileInfo& fileInfo) const = 0;
    // Asynchronous load: fills the pending request (and the stream, when the bundle is read through one).
    virtual BundleLoadResult LoadBundleAsync(const BundleFileInfo& fileInfo) const = 0;
    // Synchronous load from memory, used when the regular paths failed.
    virtual BundleLoadResult LoadBundleFallback(const BundleFileInfo& fileInfo) const = 0;
    // The plain bytes of a raw (non-bundle) file.
    virtual std::vector<std::uint8_t> ReadBytes(const BundleFileInfo& fileInfo) const = 0;
    // The plain bytes of a raw file as UTF-8 text.
    virtual std::string ReadText(const BundleFileInfo& fileInfo) const = 0;
    // Byte ranges of stored files, which chunked bundles are read and rebuilt by; null for a service that
    // reads only whole files (chunked bundles then fail to load saying so).
    virtual const IRangeCipher* RangeCipher() const { return nullptr; }

protected:
    IDecryptionServices() = default;
    IDecryptionServices(const IDecryptionServices&) = default;
    IDecryptionServices& operator=(const IDecryptionServices&) = default;
};

}  // namespace Kelvane::Packages
