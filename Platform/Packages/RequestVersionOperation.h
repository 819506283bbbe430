#pragma once

#include <string>

#include "Platform/Packages/PackageOperation.h"

namespace Kelvane::Packages {

// Asks the server for the package's current version.
class RequestVersionOperation : public AsyncOperation {
public:
    // Empty until succeeded.
    const std::string& PackageVersion() const noexcept { return _packageVersion; }
    // Sets the version and succeeds.
    void SucceedWith(std::string packageVersion) {
        _packageVersion = std::move(packageVersion);
        Succeed();
    }

private:
    std::string _packageVersion;
};

}  // namespace Kelvane::Packages
