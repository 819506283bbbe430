#pragma once
// A cipher scheme on the publisher's side: the bundle encryption and manifest process services package builds
// use, over the scheme's keyed cipher (the run-time services of the schemes refuse to encrypt).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Packages/IEncryptionServices.h"
#include "Platform/Packages/IManifestProcessServices.h"
#include "Runtime/Encrypt/Schemes.h"

namespace Kelvane::Core::Encrypt::Publish {

class PublisherScheme {
public:
    PublisherScheme(std::string name, KeyedCipher cipher) : _name(std::move(name)), _cipher(std::move(cipher)) {}

    // "xor", "aes" or "chacha20".
    const std::string& Name() const noexcept { return _name; }
    // The stored form of plain bytes, and back; they raise the cipher's errors for unfit key material.
    std::vector<std::uint8_t> Encrypt(std::vector<std::uint8_t> plain) const {
        return _cipher.encrypt(std::move(plain));
    }
    std::vector<std::uint8_t> Decrypt(std::vector<std::uint8_t> stored) const {
        return _cipher.decrypt(std::move(stored));
    }

    // A stored manifest file (with or without its nonce header) back to its plain encoding.
    std::vector<std::uint8_t> RestoreManifest(std::vector<std::uint8_t> stored) const;

    // Encrypts whole bundle files (always encrypted), each under its own nonce (Encrypt/FileNonce.h); the manifest
    // likewise, its nonce in the stored file's header.
    std::shared_ptr<const Packages::IEncryptionServices> EncryptionServices() const;
    std::shared_ptr<const Packages::IManifestProcessServices> ManifestProcessServices() const;

private:
    std::string _name;
    KeyedCipher _cipher;
};

}  // namespace Kelvane::Core::Encrypt::Publish
