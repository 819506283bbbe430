#pragma once
// A cipher scheme on the publisher's side: the transforms with the key, and the bundle encryption and manifest
// process services that package builds use (the run-time services of the schemes refuse to encrypt).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Packages/IEncryptionServices.h"
#include "Platform/Packages/IManifestProcessServices.h"
#include "Runtime/Encrypt/Config/AesConfig.h"
#include "Runtime/Encrypt/Config/ChaCha20Config.h"
#include "Runtime/Encrypt/Config/XorConfig.h"

namespace Kelvane::Core::Encrypt::Publish {

class PublisherScheme {
public:
    using Transform = std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>;

    static PublisherScheme Xor(std::shared_ptr<const Config::XorConfig> config);
    static PublisherScheme Aes(std::shared_ptr<const Config::AesConfig> config);
    static PublisherScheme ChaCha20(std::shared_ptr<const Config::ChaCha20Config> config);

    // "xor", "aes" or "chacha20".
    const std::string& Name() const noexcept { return _name; }
    // The stored form of plain bytes, and back; they raise the cipher's errors for unfit key material.
    std::vector<std::uint8_t> Encrypt(std::vector<std::uint8_t> plain) const { return _encrypt(std::move(plain)); }
    std::vector<std::uint8_t> Decrypt(std::vector<std::uint8_t> stored) const { return _decrypt(std::move(stored)); }

    // Encrypts whole bundle files (always encrypted).
    std::shared_ptr<const Packages::IEncryptionServices> EncryptionServices() const;
    std::shared_ptr<const Packages::IManifestProcessServices> ManifestProcessServices() const;

private:
    PublisherScheme(std::string name, Transform encrypt, Transform decrypt)
        : _name(std::move(name)), _encrypt(std::move(encrypt)), _decrypt(std::move(decrypt)) {}

    std::string _name;
    Transform _encrypt;
    Transform _decrypt;
};

}  // namespace Kelvane::Core::Encrypt::Publish
