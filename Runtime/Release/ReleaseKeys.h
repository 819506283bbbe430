#pragma once
// Release signing keys as the launcher names them: an Ed25519 public key (base64 of the raw 32 bytes) and its id,
// the first 8 bytes of the SHA-256 of the raw key in lowercase hex, which a record names as its signer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Kelvane::Core::Release {

inline constexpr std::size_t KeyIdLength = 16;

// Raises CryptographicException for text that is not a base64 Ed25519 public key.
std::string KeyIdOf(std::string_view publicKeyBase64);

struct TrustedKey {
    std::string keyId;
    std::string publicKeyBase64;

    friend bool operator==(const TrustedKey&, const TrustedKey&) = default;
};

// The keys of the boot setting releasePublicKeys: base64 public keys separated by commas or spaces. Raises
// ArgumentException naming the key that is not one.
std::vector<TrustedKey> ParseTrustedKeys(std::string_view setting);

}  // namespace Kelvane::Core::Release
