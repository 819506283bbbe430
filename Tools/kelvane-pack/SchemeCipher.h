#pragma once
// The cipher schemes as kelvane-pack uses them: key configuration files and the encrypted layouts the
// launcher's decryption services read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Encrypt/Publish/PublisherScheme.h"

namespace Kelvane::Pack {

class SchemeCipher {
public:
    // The values of --scheme: "xor", "aes", "chacha20".
    static const std::vector<std::string>& SchemeNames();

    // A key configuration (JSON text) of the scheme with fresh random key material.
    static std::string GenerateKeyConfiguration(const std::string& scheme);

    // The scheme keyed by the configuration file. Raises CommandError when the file cannot be read or is
    // not a key configuration.
    static SchemeCipher Load(const std::string& scheme, const std::filesystem::path& configFile);
    // The scheme's publisher side keyed by the configuration file; raises as Load.
    static Core::Encrypt::Publish::PublisherScheme LoadScheme(const std::string& scheme,
                                                             const std::filesystem::path& configFile);

    // Read IN whole, transform it, and replace OUT atomically: OUT is never left half-written. Raise
    // CommandError when IN cannot be read, the key material or the data does not fit the scheme, or OUT
    // cannot be written.
    void EncryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const;
    void DecryptFile(const std::filesystem::path& in, const std::filesystem::path& out) const;

private:
    using Transform = std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)>;

    static void TransformFile(const std::filesystem::path& in, const std::filesystem::path& out,
                              const Transform& transform);

    SchemeCipher(Transform encrypt, Transform decrypt) : _encrypt(std::move(encrypt)), _decrypt(std::move(decrypt)) {}

    Transform _encrypt;
    Transform _decrypt;
};

}  // namespace Kelvane::Pack
