#pragma once
// Turns a plain manifest file into its stored form while a package is built, implemented by the application.

#include <cstdint>
#include <vector>

namespace Kelvane::Packages {

class IManifestProcessServices {
public:
    virtual ~IManifestProcessServices() = default;

    virtual std::vector<std::uint8_t> Process(std::vector<std::uint8_t> fileData) const = 0;

protected:
    IManifestProcessServices() = default;
    IManifestProcessServices(const IManifestProcessServices&) = default;
    IManifestProcessServices& operator=(const IManifestProcessServices&) = default;
};

}  // namespace Kelvane::Packages
