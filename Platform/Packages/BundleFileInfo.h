#pragma once
// A bundle file on local storage, as the package manager hands it to the decryption and encryption services.

#include <cstdint>
#include <string>
#include <vector>

namespace Kelvane::Packages {

struct BundleFileInfo {
    std::string bundleName;
    // Local path of the file to load.
    std::string fileLoadPath;
    // Checksum the file is expected to have; passed on to the engine only by stream loads.
    std::uint32_t fileLoadCRC = 0;
    // The file's own nonce or IV, from the manifest; empty: the scheme's configured one (format 1).
    std::vector<std::uint8_t> nonce{};
};

}  // namespace Kelvane::Packages
