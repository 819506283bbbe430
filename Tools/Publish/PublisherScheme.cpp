#include "Tools/Publish/PublisherScheme.h"

#include <cstdint>
#include <span>

#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Manifest/StoredManifest.h"

namespace Kelvane::Core::Encrypt::Publish {

namespace {

// Each bundle under the nonce the builder chose for it (NonceFor), which the manifest records; a bundle given none
// (format 1, for older launchers) under the key configuration's.
class BundleEncryption final : public Packages::IEncryptionServices {
public:
    explicit BundleEncryption(KeyedCipher cipher) : _cipher(std::move(cipher)) {}
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo& fileInfo) const override {
        auto plain = Zeltra::ReadAll(fileInfo.fileLoadPath);
        auto encrypted = fileInfo.nonce.empty() ? _cipher.encrypt(std::move(plain))
                                                : _cipher.encryptWith(std::move(plain), fileInfo.nonce);
        return {.encrypted = true, .encryptedData = std::move(encrypted), .nonce = fileInfo.nonce};
    }
    std::vector<std::uint8_t> NonceFor(std::span<const std::uint8_t> plain) const override {
        return _cipher.fileNonce("bundle", plain);
    }

private:
    KeyedCipher _cipher;
};

// The format version of a plain manifest encoding (after its magic); 0 for bytes too short to say.
std::int32_t FormatVersionOf(std::span<const std::uint8_t> plain) {
    if (plain.size() < 8) return 0;
    return static_cast<std::int32_t>(plain[4] | (plain[5] << 8) | (plain[6] << 16) |
                                     (static_cast<std::uint32_t>(plain[7]) << 24));
}

// The manifest under its own nonce, named in the stored file's clear header (none for a scheme without nonces).
class ManifestEncryption final : public Packages::IManifestProcessServices {
public:
    explicit ManifestEncryption(KeyedCipher cipher) : _cipher(std::move(cipher)) {}
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const override {
        // A format 1 manifest is for launchers that read no nonce header.
        const auto nonce =
            FormatVersionOf(fileData) < 2 ? std::vector<std::uint8_t>{} : _cipher.fileNonce("manifest", fileData);
        if (nonce.empty()) return _cipher.encrypt(std::move(fileData));
        return Manifest::WithNonceHeader(nonce, _cipher.encryptWith(std::move(fileData), nonce));
    }

private:
    KeyedCipher _cipher;
};

}  // namespace

std::vector<std::uint8_t> PublisherScheme::RestoreManifest(std::vector<std::uint8_t> stored) const {
    auto parts = Manifest::SplitNonceHeader(std::move(stored));
    return _cipher.decryptWith(std::move(parts.encrypted), parts.nonce);
}

std::shared_ptr<const Packages::IEncryptionServices> PublisherScheme::EncryptionServices() const {
    return std::make_shared<BundleEncryption>(_cipher);
}

std::shared_ptr<const Packages::IManifestProcessServices> PublisherScheme::ManifestProcessServices() const {
    return std::make_shared<ManifestEncryption>(_cipher);
}

}  // namespace Kelvane::Core::Encrypt::Publish
