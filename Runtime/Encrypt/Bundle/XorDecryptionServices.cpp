/*
 * Opens XOR bundles by two routes: a decrypting stream that is returned along with the bundle or
 * request, or a whole-file buffer filled by ReadBytes, which the fallback load and the text read
 * share. Both routes check the key configuration before touching the file, so a service built
 * without one raises InvalidOperationException from whichever method is called.
 */
#include "Runtime/Encrypt/Bundle/XorDecryptionServices.h"

#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Stream/XorStream.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt::Bundle {

namespace {
std::shared_ptr<XorStream> OpenXorStream(const std::shared_ptr<Config::XorConfig>& config, const std::string& path) {
    // Must come before the key pointer is formed: reaching config->key through an empty pointer is
    // undefined behaviour.
    Config::XorConfig::Require(config);
    // The stream shares the configuration's key (and keeps the configuration alive) instead of copying it.
    std::shared_ptr<const std::vector<std::uint8_t>> key(config, &config->key);
    return std::make_shared<XorStream>(std::move(key), path, Zeltra::FileMode::Open, Zeltra::FileAccess::Read,
                                       Zeltra::FileShare::Read);
}
}  // namespace

Packages::BundleLoadResult XorDecryptionServices::LoadBundle(const Packages::BundleFileInfo& fileInfo) const {
    auto stream = OpenXorStream(_config, fileInfo.fileLoadPath);
    auto bundle = Zeltra::AssetBundle::LoadFromStream(stream, fileInfo.fileLoadCRC, ManagedReadBufferSize);
    // Returning the stream gives the caller shared ownership, so it can outlive this call for
    // later reads.
    return {.bundle = std::move(bundle), .managedStream = std::move(stream)};
}

Packages::BundleLoadResult XorDecryptionServices::LoadBundleAsync(const Packages::BundleFileInfo& fileInfo) const {
    auto stream = OpenXorStream(_config, fileInfo.fileLoadPath);
    auto request = Zeltra::AssetBundle::LoadFromStreamAsync(stream, fileInfo.fileLoadCRC, ManagedReadBufferSize);
    return {.createRequest = std::move(request), .managedStream = std::move(stream)};
}

Packages::BundleLoadResult XorDecryptionServices::LoadBundleFallback(const Packages::BundleFileInfo& fileInfo) const {
    // Unlike the stream loads, this one passes no fileLoadCRC on.
    return {.bundle = Zeltra::AssetBundle::LoadFromMemory(ReadBytes(fileInfo))};
}

std::vector<std::uint8_t> XorDecryptionServices::ReadBytes(const Packages::BundleFileInfo& fileInfo) const {
    const auto& config = Config::XorConfig::Require(_config);
    auto bytes = Zeltra::ReadAll(fileInfo.fileLoadPath);
    // XOR is its own inverse: with key byte 0x0F, stored 0x5A becomes 0x55, and 0x55 would become
    // 0x5A again. The buffer is changed in place.
    XorBuffer(bytes, config.key);
    return bytes;
}

std::string XorDecryptionServices::ReadText(const Packages::BundleFileInfo& fileInfo) const {
    const auto bytes = ReadBytes(fileInfo);
    return {bytes.begin(), bytes.end()};
}

}  // namespace Kelvane::Core::Encrypt::Bundle
