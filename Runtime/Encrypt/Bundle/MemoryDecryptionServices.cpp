/*
 * Routes five entry points through two hooks that derived classes supply: DecryptFile serves the
 * regular and asynchronous loads, DecryptFileInMemory the fallback load and the raw reads. Either
 * hook must return the complete plain file, since its result is loaded or returned as it is.
 */
#include "Runtime/Encrypt/Bundle/MemoryDecryptionServices.h"

#include "Platform/Zeltra/Bundles/AssetBundle.h"

namespace Kelvane::Core::Encrypt::Bundle {

Packages::BundleLoadResult MemoryDecryptionServices::LoadBundle(const Packages::BundleFileInfo& fileInfo) const {
    return {.bundle = Zeltra::AssetBundle::LoadFromMemory(DecryptFile(fileInfo.fileLoadPath))};
}

Packages::BundleLoadResult MemoryDecryptionServices::LoadBundleAsync(const Packages::BundleFileInfo& fileInfo) const {
    // Decryption ends before the request exists, so its exceptions reach the caller directly.
    return {.createRequest = Zeltra::AssetBundle::LoadFromMemoryAsync(DecryptFile(fileInfo.fileLoadPath))};
}

Packages::BundleLoadResult MemoryDecryptionServices::LoadBundleFallback(
    const Packages::BundleFileInfo& fileInfo) const {
    return {.bundle = Zeltra::AssetBundle::LoadFromMemory(DecryptFileInMemory(fileInfo.fileLoadPath))};
}

std::vector<std::uint8_t> MemoryDecryptionServices::ReadBytes(const Packages::BundleFileInfo& fileInfo) const {
    return DecryptFileInMemory(fileInfo.fileLoadPath);
}

std::string MemoryDecryptionServices::ReadText(const Packages::BundleFileInfo& fileInfo) const {
    const auto bytes = ReadBytes(fileInfo);
    // Copies byte for byte, with no encoding check.
    return {bytes.begin(), bytes.end()};
}

}  // namespace Kelvane::Core::Encrypt::Bundle
