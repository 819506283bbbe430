#pragma once
// The asset package manager: packages by name, the default package, and the per-frame update in which every
// operation of every package advances.

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Packages/PackageOperation.h"
#include "Platform/Packages/Package.h"

namespace Kelvane::Packages {

class PackageManager {
public:
    // Below this, SetOperationTimeSlice refuses.
    static constexpr std::int64_t MinimumTimeSliceMilliseconds = 10;

    virtual ~PackageManager() = default;

    // Drops every package and all their state, cancelling their work; harmless when not initialized.
    virtual void Shutdown() = 0;
    // Starts the manager (no custom logger).
    virtual void Initialize() = 0;
    // The package of that name, or nothing.
    virtual std::shared_ptr<Package> GetPackage(const std::string& packageName) = 0;
    // A new, uninitialized package of that name. Raises InvalidOperationException when one exists.
    virtual std::shared_ptr<Package> CreatePackage(const std::string& packageName) = 0;
    // Releases the package from the manager once its running operations have been cancelled.
    virtual std::shared_ptr<AsyncOperation> DestroyPackageAsync(const std::string& packageName) = 0;
    // The package that location-only loads use.
    virtual void SetDefaultPackage(std::shared_ptr<Package> package) = 0;
    virtual std::shared_ptr<Package> DefaultPackage() const = 0;
    // The most time the manager's update spends on operations per frame. Raises ArgumentOutOfRangeException
    // below MinimumTimeSliceMilliseconds.
    virtual void SetOperationTimeSlice(std::int64_t milliseconds) = 0;
    // Advances every operation; once per frame on the main thread.
    virtual void Update() = 0;
};

}  // namespace Kelvane::Packages
