#pragma once
// Each stored file's own nonce (ChaCha20) or IV (AES), so no two files share a keystream: derived from the key
// and the file's plain bytes, HKDF-SHA256(key, salt = SHA-256(plain bytes), info = "kelvane file nonce: " +
// purpose). Derived rather than random, so the same source and key still give the same bytes (reproducible
// builds); two files get the same nonce only when their plain bytes are the same, which their names already show.
// The manifest carries each bundle's nonce; the stored manifest file carries its own in a clear header
// (Encrypt/Manifest/StoredManifest.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Kelvane::Core::Encrypt {

// `length` bytes; none when `length` is 0 (a scheme without a nonce).
std::vector<std::uint8_t> DeriveFileNonce(std::span<const std::uint8_t> key, std::string_view purpose,
                                          std::span<const std::uint8_t> plain, std::size_t length);

}  // namespace Kelvane::Core::Encrypt
