#pragma once
// The operations of the asset package manager that the start sequence makes itself.

#include <memory>
#include <string>

#include "Platform/Packages/Package.h"

namespace Kelvane::Packages {

class PackageManager {
public:
    virtual ~PackageManager() = default;

    // Drops every package and all their state; harmless when not initialized.
    virtual void Shutdown() = 0;
    // Starts the manager (no custom logger).
    virtual void Initialize() = 0;
    // The package of that name, or nothing.
    virtual std::shared_ptr<Package> GetPackage(const std::string& packageName) = 0;
    // A new, uninitialized package of that name.
    virtual std::shared_ptr<Package> CreatePackage(const std::string& packageName) = 0;
    // The package that location-only loads use.
    virtual void SetDefaultPackage(std::shared_ptr<Package> package) = 0;
};

}  // namespace Kelvane::Packages
