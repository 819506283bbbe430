#include "Runtime/Encrypt/Publish/PublisherScheme.h"

#include "Platform/Packages/FileReads.h"
#include "Runtime/Encrypt/Shared/AesUtil.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt::Publish {

namespace {

class TransformEncryption final : public Packages::IEncryptionServices {
public:
    explicit TransformEncryption(PublisherScheme::Transform encrypt) : _encrypt(std::move(encrypt)) {}
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo& fileInfo) const override {
        return {.encrypted = true, .encryptedData = _encrypt(Packages::FileReads::ReadAll(fileInfo.fileLoadPath))};
    }

private:
    PublisherScheme::Transform _encrypt;
};

class TransformManifestProcess final : public Packages::IManifestProcessServices {
public:
    explicit TransformManifestProcess(PublisherScheme::Transform encrypt) : _encrypt(std::move(encrypt)) {}
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const override {
        return _encrypt(std::move(fileData));
    }

private:
    PublisherScheme::Transform _encrypt;
};

}  // namespace

PublisherScheme PublisherScheme::Xor(std::shared_ptr<const Config::XorConfig> config) {
    auto xorBuffer = [config](std::vector<std::uint8_t> data) {
        XorBuffer(data, config->key);
        return data;
    };
    return {std::string(Config::XorConfig::SchemeName), xorBuffer, xorBuffer};
}

PublisherScheme PublisherScheme::Aes(std::shared_ptr<const Config::AesConfig> config) {
    return {std::string(Config::AesConfig::SchemeName),
            [config](std::vector<std::uint8_t> data) { return Shared::AesUtil::AesEncrypt(data, config->key, config->iv); },
            [config](std::vector<std::uint8_t> data) { return Shared::AesUtil::AesDecrypt(data, config->key, config->iv); }};
}

PublisherScheme PublisherScheme::ChaCha20(std::shared_ptr<const Config::ChaCha20Config> config) {
    return {std::string(Config::ChaCha20Config::SchemeName),
            [config](std::vector<std::uint8_t> data) {
                return Shared::ChaCha20Util::ChaCha20Encrypt(data, config->key, config->nonce);
            },
            [config](std::vector<std::uint8_t> data) {
                return Shared::ChaCha20Util::ChaCha20Decrypt(data, config->key, config->nonce);
            }};
}

std::shared_ptr<const Packages::IEncryptionServices> PublisherScheme::EncryptionServices() const {
    return std::make_shared<TransformEncryption>(_encrypt);
}

std::shared_ptr<const Packages::IManifestProcessServices> PublisherScheme::ManifestProcessServices() const {
    return std::make_shared<TransformManifestProcess>(_encrypt);
}

}  // namespace Kelvane::Core::Encrypt::Publish
