#pragma once
// Base of the bundle decryption of the schemes that decrypt a whole file into memory and load the bundle
// from there (no checksum is passed on for memory loads).

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Packages/IDecryptionServices.h"

namespace Kelvane::Core::Encrypt::Bundle {

class MemoryDecryptionServices : public Packages::IDecryptionServices {
public:
    Packages::BundleLoadResult LoadBundle(const Packages::BundleFileInfo& fileInfo) const final;
    // Decrypts the whole file at once on the calling thread; only the bundle load itself is pending.
    Packages::BundleLoadResult LoadBundleAsync(const Packages::BundleFileInfo& fileInfo) const final;
    Packages::BundleLoadResult LoadBundleFallback(const Packages::BundleFileInfo& fileInfo) const final;
    std::vector<std::uint8_t> ReadBytes(const Packages::BundleFileInfo& fileInfo) const final;
    std::string ReadText(const Packages::BundleFileInfo& fileInfo) const final;

protected:
    // The plain file for the regular and asynchronous loads.
    virtual std::vector<std::uint8_t> DecryptFile(const std::string& path) const = 0;
    // The plain file for the fallback load and the raw reads.
    virtual std::vector<std::uint8_t> DecryptFileInMemory(const std::string& path) const = 0;
};

}  // namespace Kelvane::Core::Encrypt::Bundle
