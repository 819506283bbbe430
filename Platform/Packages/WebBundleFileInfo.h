#pragma once
// A bundle delivered as downloaded bytes, as the package manager hands it to the web decryption service.

#include <cstdint>
#include <string>
#include <vector>

namespace Kelvane::Packages {

struct WebBundleFileInfo {
    std::string bundleName;
    std::uint32_t fileLoadCRC = 0;
    // The downloaded file, from its first byte; a service may decrypt it in place.
    std::vector<std::uint8_t> fileData;
    // The file's own nonce or IV, from the manifest; empty: the scheme's configured one (format 1).
    std::vector<std::uint8_t> nonce{};
};

}  // namespace Kelvane::Packages
