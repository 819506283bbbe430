#pragma once
// Decryption of local bundle files under a cipher scheme. A cipher that opens a stream (XOR) has the regular and
// asynchronous loads read the bundle through it, with the file's checksum, and hands the stream to the package
// manager, which keeps it open while the bundle is in use. The others decrypt the whole file at once on the
// calling thread and load the bundle from memory (no checksum is passed on for memory loads), so only the bundle
// load itself is pending. The fallback and the raw reads take the cipher's whole-file read. Chunked bundles are
// read and rebuilt by byte ranges (RangeCipher.h). Each file is decrypted under its own nonce or IV when the
// manifest names one (Encrypt/FileNonce.h).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Packages/IDecryptionServices.h"
#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Runtime/Encrypt/Bundle/RangeCipher.h"
#include "Runtime/Encrypt/Config/KeyedService.h"

namespace Kelvane::Core::Encrypt::Bundle {

template <class TCipher>
class DecryptionServices final : public Packages::IDecryptionServices,
                                 public Packages::IRangeCipher,
                                 Config::KeyedService<TCipher> {
public:
    // Read buffer the engine uses for stream loads.
    static constexpr std::uint32_t ManagedReadBufferSize = 2048;

    using Config::KeyedService<TCipher>::KeyedService;

    Packages::BundleLoadResult LoadBundle(const Packages::BundleFileInfo& fileInfo) const override {
        using Zeltra::AssetBundle;
        if constexpr (Ciphers::StreamingCipher<TCipher>) {
            auto stream = TCipher::OpenStream(this->SharedKey(), fileInfo.fileLoadPath);
            return {.bundle = AssetBundle::LoadFromStream(stream, fileInfo.fileLoadCRC, ManagedReadBufferSize),
                    .managedStream = std::move(stream)};
        } else {
            return {.bundle = AssetBundle::LoadFromMemory(DecryptFile(fileInfo))};
        }
    }

    Packages::BundleLoadResult LoadBundleAsync(const Packages::BundleFileInfo& fileInfo) const override {
        using Zeltra::AssetBundle;
        if constexpr (Ciphers::StreamingCipher<TCipher>) {
            auto stream = TCipher::OpenStream(this->SharedKey(), fileInfo.fileLoadPath);
            return {.createRequest =
                        AssetBundle::LoadFromStreamAsync(stream, fileInfo.fileLoadCRC, ManagedReadBufferSize),
                    .managedStream = std::move(stream)};
        } else {
            return {.createRequest = AssetBundle::LoadFromMemoryAsync(DecryptFile(fileInfo))};
        }
    }

    Packages::BundleLoadResult LoadBundleFallback(const Packages::BundleFileInfo& fileInfo) const override {
        return {.bundle = Zeltra::AssetBundle::LoadFromMemory(ReadBytes(fileInfo))};
    }

    std::vector<std::uint8_t> ReadBytes(const Packages::BundleFileInfo& fileInfo) const override {
        const auto& keys = this->Keys();
        return TCipher::ReadFile(fileInfo.fileLoadPath, keys.key, TCipher::WithNonce(keys, fileInfo.nonce));
    }

    std::string ReadText(const Packages::BundleFileInfo& fileInfo) const override {
        const auto bytes = ReadBytes(fileInfo);
        return {bytes.begin(), bytes.end()};
    }

    const Packages::IRangeCipher* RangeCipher() const override { return this; }
    Packages::StoredSpan Needed(Packages::StoredSpan wanted) const override { return Ranges().Needed(wanted); }
    std::span<const std::uint8_t> DecryptInPlace(std::span<std::uint8_t> stored, Packages::StoredSpan read,
                                                 Packages::StoredSpan wanted,
                                                 std::span<const std::uint8_t> nonce) const override {
        return Ranges().DecryptInPlace(stored, read, wanted, nonce);
    }
    std::unique_ptr<Packages::IStreamEncryptor> Encryptor(std::span<const std::uint8_t> nonce) const override {
        return Ranges().Encryptor(nonce);
    }

private:
    Bundle::RangeCipher<TCipher> Ranges() const { return Bundle::RangeCipher<TCipher>(this->Keys()); }

    std::vector<std::uint8_t> DecryptFile(const Packages::BundleFileInfo& fileInfo) const {
        const auto& keys = this->Keys();
        return TCipher::DecryptFile(fileInfo.fileLoadPath, keys.key, TCipher::WithNonce(keys, fileInfo.nonce));
    }
};

using XorDecryptionServices = DecryptionServices<Ciphers::Xor>;
using AesDecryptionServices = DecryptionServices<Ciphers::Aes>;
using ChaCha20DecryptionServices = DecryptionServices<Ciphers::ChaCha20>;

}  // namespace Kelvane::Core::Encrypt::Bundle
