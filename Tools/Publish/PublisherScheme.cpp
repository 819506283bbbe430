#include "Tools/Publish/PublisherScheme.h"

#include "Platform/Zeltra/Files/ReadAll.h"

namespace Kelvane::Core::Encrypt::Publish {

namespace {

using Transform = decltype(KeyedCipher::encrypt);

class TransformEncryption final : public Packages::IEncryptionServices {
public:
    explicit TransformEncryption(Transform encrypt) : _encrypt(std::move(encrypt)) {}
    Packages::EncryptResult EncryptBundle(const Packages::BundleFileInfo& fileInfo) const override {
        return {.encrypted = true, .encryptedData = _encrypt(Zeltra::ReadAll(fileInfo.fileLoadPath))};
    }

private:
    Transform _encrypt;
};

class TransformManifestProcess final : public Packages::IManifestProcessServices {
public:
    explicit TransformManifestProcess(Transform encrypt) : _encrypt(std::move(encrypt)) {}
    std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const override {
        return _encrypt(std::move(fileData));
    }

private:
    Transform _encrypt;
};

}  // namespace

std::shared_ptr<const Packages::IEncryptionServices> PublisherScheme::EncryptionServices() const {
    return std::make_shared<TransformEncryption>(_cipher.encrypt);
}

std::shared_ptr<const Packages::IManifestProcessServices> PublisherScheme::ManifestProcessServices() const {
    return std::make_shared<TransformManifestProcess>(_cipher.encrypt);
}

}  // namespace Kelvane::Core::Encrypt::Publish
