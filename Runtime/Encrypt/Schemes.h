#pragma once
// The cipher schemes, listed once: each one's option, names, key configuration class and what the
// launcher and the tools make of it. Every other list of schemes is derived from this table.
//
// A row is made from one cipher (Runtime/Encrypt/Ciphers): its names, its key material and its transforms. The
// scheme's key configuration (Config::KeyConfig), services (Bundle::, Manifest::) and scheme object
// (Bundle::SchemeBundle) are templates instantiated for the cipher, so a scheme is one cipher and one row.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Runtime/Encrypt/EncryptionOption.h"
#include "Runtime/Encrypt/IBundleEncryptionConfig.h"

namespace Kelvane::Core::Encrypt {

// Whole-buffer encryption and decryption under one key configuration, in the layouts the launcher reads.
struct KeyedCipher {
    using Bytes = std::vector<std::uint8_t>;
    // Under the configured nonce or IV.
    std::function<Bytes(Bytes)> encrypt;
    std::function<Bytes(Bytes)> decrypt;
    // Under a file's own nonce or IV (empty: the configured one).
    std::function<Bytes(Bytes, const Bytes& nonce)> encryptWith;
    std::function<Bytes(Bytes, const Bytes& nonce)> decryptWith;
    // The nonce of a file of these plain bytes for `purpose` ("bundle", "manifest"; Encrypt/FileNonce.h); empty for
    // a scheme without one.
    std::function<Bytes(std::string_view purpose, std::span<const std::uint8_t> plain)> fileNonce;
};

struct Scheme {
    EncryptionOption option;
    std::string_view name;         // on the kelvane-pack command line: "xor"
    std::string_view configClass;  // the key configuration's data asset type: "XorConfig"

    // The launcher's scheme object (key configurations from the built-in resources, services).
    std::shared_ptr<IBundleEncryptionConfig> (*makeBundle)();
    // The "data" of a key configuration with fresh random key material.
    nlohmann::json (*generateKeys)();
    // The cipher keyed by the "data" of a key configuration. Raises InvalidOperationException naming `source`
    // when a field is missing, not base64, or of a size the cipher cannot use.
    KeyedCipher (*readKeys)(const nlohmann::json& data, std::string_view source);
};

// Xor, Aes, ChaCha20, in option order.
std::span<const Scheme> Schemes();

// nullptr when no scheme has that command-line name (in any letter case) or option.
const Scheme* FindScheme(std::string_view name);
const Scheme* FindScheme(EncryptionOption option);
// nullptr when no scheme's key configuration class has that name (in any letter case).
const Scheme* FindSchemeOfClass(std::string_view configClass);

// The key configuration file of the scheme (a data asset file, see docs/KeyConfigurations.md). Raises
// IOException when it cannot be read and InvalidOperationException naming the file and the cause when it is
// not that scheme's key configuration.
KeyedCipher ReadKeyConfiguration(const Scheme& scheme, const std::filesystem::path& file);
// The same from the file's text; `source` names it in errors.
KeyedCipher ParseKeyConfiguration(const Scheme& scheme, std::string_view text, std::string_view source);

// The text of a new key configuration file of the scheme, with fresh random key material.
std::string GenerateKeyConfiguration(const Scheme& scheme);

// What a key configuration file whose data asset type is `found` holds where the scheme's is expected, for
// messages: `the Xor key configuration "XorConfig", not the Aes one "AesConfig"`, or for a type of no scheme
// `a data asset of type "Notes", not the Aes key configuration "AesConfig"` (the type cut to 40 characters).
std::string KeyConfigurationMismatch(const Scheme& expected, std::string_view found);
// The command that makes a key configuration of the scheme in `file`, for messages:
// `kelvane-pack keygen --scheme aes --out <file>` (with the backquotes).
std::string KeygenCommand(const Scheme& scheme, std::string_view file);

}  // namespace Kelvane::Core::Encrypt
