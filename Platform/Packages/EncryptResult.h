#pragma once
// What an encryption service gives back for a bundle file.

#include <cstdint>
#include <vector>

namespace Kelvane::Packages {

struct EncryptResult {
    // False when the file is to be stored as it is.
    bool encrypted = false;
    std::vector<std::uint8_t> encryptedData;
    // The nonce or IV the file was encrypted under, recorded in the manifest; empty: the scheme's configured one.
    std::vector<std::uint8_t> nonce{};
};

}  // namespace Kelvane::Packages
