#include "Tools/Publish/PublisherScheme.h"

#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Manifest/StoredManifest.h"

namespace Kelvane::Core::Encrypt::Publish {

namespace {

// Each bundle under its own nonce, which the manifest records.
class BundleEncryption final : public Packages::IEncryptionServices {
public:
    explicit BundleEncryption(KeyedCipher cipher) : _cipher(std::move(cipher)) {}
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo& fileInfo) const override {
        auto plain = Zeltra::ReadAll(fileInfo.fileLoadPath);
        auto nonce = _cipher.fileNonce("bundle", plain);
        auto encrypted = _cipher.encryptWith(std::move(plain), nonce);
        return {.encrypted = true, .encryptedData = std::move(encrypted), .nonce = std::move(nonce)};
    }

private:
    KeyedCipher _cipher;
};

// The manifest under its own nonce, named in the stored file's clear header (none for a scheme without nonces).
class ManifestEncryption final : public Packages::IManifestProcessServices {
public:
    explicit ManifestEncryption(KeyedCipher cipher) : _cipher(std::move(cipher)) {}
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const override {
        const auto nonce = _cipher.fileNonce("manifest", fileData);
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
