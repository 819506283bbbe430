#pragma once
// A resource package of the asset package manager.

#include <string>

namespace Kelvane::Packages {

class Package {
public:
    virtual ~Package() = default;

    virtual const std::string& PackageName() const = 0;
};

}  // namespace Kelvane::Packages
