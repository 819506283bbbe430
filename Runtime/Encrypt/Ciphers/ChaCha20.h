#pragma once
// The ChaCha20 scheme's cipher: the RFC 8439 keystream over the whole file (Shared/ChaCha20Util.h), a 32-byte key
// and a 12-byte nonce. Every path that reads a file reads it whole into the one buffer it decrypts in.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "Runtime/Encrypt/Ciphers/Cipher.h"
#include "Runtime/Encrypt/Shared/ChaCha20Util.h"

namespace Kelvane::Core::Encrypt::Ciphers {

struct ChaCha20 {
    static constexpr EncryptionOption Option = EncryptionOption::ChaCha20;
    static constexpr std::string_view SchemeName = "chacha20";
    static constexpr std::string_view ClassName = "ChaCha20Config";
    static constexpr std::string_view Label = "ChaCha20";

    struct Material {
        Bytes nonce;
    };
    static constexpr std::array Fields{Config::KeyField<Material>{"nonce", &Material::nonce, 12}};
    static constexpr Config::KeyLength NewKeyLength{32, 32};
    // A file's own nonce; empty: the configured one (format 1).
    static constexpr std::size_t NonceLength = 12;
    static Material WithNonce(const Material& material, const Bytes& nonce) {
        return nonce.empty() ? material : Material{nonce};
    }

    static void Validate(const Bytes& key, const Material& m) {
        Shared::ChaCha20Util::ValidateKeyAndNonce(key, m.nonce);
    }

    // Into new buffers of the input's length.
    static Bytes Encrypt(Bytes plain, const Bytes& key, const Material& m) {
        return Shared::ChaCha20Util::ChaCha20Encrypt(plain, key, m.nonce);
    }
    static Bytes Decrypt(Bytes stored, const Bytes& key, const Material& m) {
        return Shared::ChaCha20Util::ChaCha20Decrypt(stored, key, m.nonce);
    }

    static Bytes DecryptFile(const std::string& path, const Bytes& key, const Material& m) {
        return Shared::ChaCha20Util::ChaCha20Decrypt(std::filesystem::path(path), key, m.nonce);
    }
    static Bytes ReadFile(const std::string& path, const Bytes& key, const Material& m) {
        return DecryptFile(path, key, m);
    }
};

}  // namespace Kelvane::Core::Encrypt::Ciphers
