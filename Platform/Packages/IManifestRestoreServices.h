#pragma once
// Turns a stored manifest file back into the plain manifest when the package manager reads it,
// implemented by the application.

#include <cstdint>
#include <vector>

namespace Kelvane::Packages {

class IManifestRestoreServices {
public:
    virtual ~IManifestRestoreServices() = default;

    // Takes the file's bytes over (move them in); a service may restore them in place and hand
    // back the same buffer.
    virtual std::vector<std::uint8_t> Restore(std::vector<std::uint8_t> fileData) const = 0;

protected:
    IManifestRestoreServices() = default;
    IManifestRestoreServices(const IManifestRestoreServices&) = default;
    IManifestRestoreServices& operator=(const IManifestRestoreServices&) = default;
};

}  // namespace Kelvane::Packages
