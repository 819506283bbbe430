#pragma once
// The AES scheme's cipher: AES-256-CBC with PKCS#7 padding over the whole file (Shared/AesUtil.h), a 32-byte key
// and a 16-byte IV. Regular and asynchronous loads stream the file through the decryptor; the fallback and raw
// reads read the whole file first.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Encrypt/Ciphers/Cipher.h"
#include "Runtime/Encrypt/Shared/AesUtil.h"

namespace Kelvane::Core::Encrypt::Ciphers {

struct Aes {
    static constexpr EncryptionOption Option = EncryptionOption::Aes;
    static constexpr std::string_view SchemeName = "aes";
    static constexpr std::string_view ClassName = "AesConfig";
    static constexpr std::string_view Label = "AES";

    struct Material {
        Bytes iv;
    };
    static constexpr std::array Fields{Config::KeyField<Material>{"iv", &Material::iv, 16}};
    static constexpr Config::KeyLength NewKeyLength{32, 32};
    // A file's own IV; empty: the configured one (format 1).
    static constexpr std::size_t NonceLength = 16;
    static Material WithNonce(const Material& material, const Bytes& iv) {
        return iv.empty() ? material : Material{iv};
    }

    static void Validate(const Bytes& key, const Material& m) { Shared::AesUtil::ValidateKeyAndIv(key, m.iv); }

    // Into new buffers.
    static Bytes Encrypt(Bytes plain, const Bytes& key, const Material& m) {
        return Shared::AesUtil::AesEncrypt(plain, key, m.iv);
    }
    static Bytes Decrypt(Bytes stored, const Bytes& key, const Material& m) {
        return Shared::AesUtil::AesDecrypt(stored, key, m.iv);
    }
    static Bytes ReadFile(const std::string& path, const Bytes& key, const Material& m) {
        return Decrypt(Zeltra::ReadAll(path), key, m);
    }

    // Streamed from disk in bounded chunks; the encrypted file is never held whole.
    static Bytes DecryptFile(const std::string& path, const Bytes& key, const Material& m) {
        return Shared::AesUtil::AesDecrypt(std::filesystem::path(path), key, m.iv);
    }
};

}  // namespace Kelvane::Core::Encrypt::Ciphers
