#pragma once
// Ed25519 detached signatures of the game code image: the launcher verifies, the pack tool signs and makes keys.
// Public keys travel as the base64 text of the raw 32-byte key; private keys as unencrypted PKCS#8 PEM.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Kelvane::Core {

class CodeSignature {
public:
    static constexpr std::size_t PublicKeySize = 32;
    static constexpr std::size_t SignatureSize = 64;

    struct KeyPair {
        std::string privateKeyPem;
        std::string publicKeyBase64;
    };

    // A fresh key pair from the platform's secure random source.
    static KeyPair GenerateKeyPair();

    // The 64-byte signature of data; raises CryptographicException for a PEM text that is not an Ed25519 private key.
    static std::vector<std::uint8_t> Sign(std::span<const std::uint8_t> data, std::string_view privateKeyPem);

    // Raises CryptographicException unless signature is the publisher's signature of data. The message says what
    // is wrong: no key set, a malformed key, a signature of the wrong size, or one that does not verify.
    static void Verify(std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature,
                       std::string_view publicKeyBase64);

    // The public key of a private key, as base64 text.
    static std::string PublicKeyOf(std::string_view privateKeyPem);

    static std::string EncodeBase64(std::span<const std::uint8_t> bytes);
    // Strict base64 (surrounding whitespace allowed); raises CryptographicException for anything else.
    static std::vector<std::uint8_t> DecodeBase64(std::string_view text);
};

}  // namespace Kelvane::Core
