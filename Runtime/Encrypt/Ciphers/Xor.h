#pragma once
// The XOR scheme's cipher: a repeating key of at least one byte combined with the whole file
// (Stream/XorTransform.h). Regular and asynchronous loads read the bundle through an XorStream, never held in
// memory whole; the fallback, web, manifest and raw reads XOR in the one buffer the bytes are in.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Ciphers/Cipher.h"
#include "Runtime/Encrypt/Stream/XorStream.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt::Ciphers {

struct Xor {
    static constexpr EncryptionOption Option = EncryptionOption::Xor;
    static constexpr std::string_view SchemeName = "xor";
    static constexpr std::string_view ClassName = "XorConfig";
    static constexpr std::string_view Label = "XOR";

    // The key is all the key material.
    struct Material {};
    static constexpr std::array<Config::KeyField<Material>, 0> Fields{};
    static constexpr Config::KeyLength NewKeyLength{16, 128};
    // A repeating key has no nonce: every file is under the same key stream (an obfuscation, not a cipher).
    static constexpr std::size_t NonceLength = 0;
    static Material WithNonce(const Material& material, const Bytes&) { return material; }

    static void Validate(const Bytes& key, const Material&) {
        if (key.empty())
            throw ArgumentException("the field \"key\" is empty; the XOR key needs at least one byte", "key");
    }

    // The same transform both ways, in place: the very buffer comes back.
    static Bytes Encrypt(Bytes plain, const Bytes& key, const Material&) {
        XorBuffer(plain, key);
        return plain;
    }
    static Bytes Decrypt(Bytes stored, const Bytes& key, const Material& material) {
        return Encrypt(std::move(stored), key, material);
    }
    static Bytes ReadFile(const std::string& path, const Bytes& key, const Material& material) {
        return Decrypt(Zeltra::ReadAll(path), key, material);
    }

    // Removes the XOR layer as it reads; a missing or empty key fails the first read that returns data.
    static std::shared_ptr<XorStream> OpenStream(std::shared_ptr<const Bytes> key, const std::string& path) {
        return std::make_shared<XorStream>(std::move(key), path, Zeltra::FileMode::Open, Zeltra::FileAccess::Read,
                                           Zeltra::FileShare::Read);
    }
};

}  // namespace Kelvane::Core::Encrypt::Ciphers
