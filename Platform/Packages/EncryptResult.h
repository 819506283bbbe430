#pragma once
// What an encryption service gives back for a bundle file.

#include <cstdint>
#include <vector>

namespace Kelvane::Packages {

struct EncryptResult {
    // False when the file is to be stored as it is.
    bool encrypted = false;
    std::vector<std::uint8_t> encryptedData;
};

}  // namespace Kelvane::Packages
