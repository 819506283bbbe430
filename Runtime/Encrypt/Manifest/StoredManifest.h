#pragma once
// The stored manifest file of a scheme with nonces: a clear header naming the nonce it is encrypted under, then the
// encrypted manifest. The nonce cannot travel inside the bytes it decrypts, and it is no secret (the key is).
//   4 bytes "KPMN", 1 byte nonce length (1..32), the nonce, then the encrypted bytes.
// A file without the header is a format-1 store, encrypted under the key configuration's fixed nonce; an old file
// is taken for one with a header only if its first encrypted bytes spell the header (a chance of 2^-32 per key).

#include <cstdint>
#include <span>
#include <vector>

namespace Kelvane::Core::Encrypt::Manifest {

struct StoredParts {
    // Empty for a file without the header.
    std::vector<std::uint8_t> nonce;
    std::vector<std::uint8_t> encrypted;
};

std::vector<std::uint8_t> WithNonceHeader(std::span<const std::uint8_t> nonce, std::vector<std::uint8_t> encrypted);
StoredParts SplitNonceHeader(std::vector<std::uint8_t> stored);

}  // namespace Kelvane::Core::Encrypt::Manifest
