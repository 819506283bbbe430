#pragma once
// What the manager's update advances: one running operation of a package.

#include <string>

namespace Kelvane::Packages::Internal {

class PackageJob {
public:
    virtual ~PackageJob() = default;

    // One step on the main thread; true once the job is finished and can be dropped.
    virtual bool Advance() = 0;
    // Ends the job now (its package is destroyed or the manager shut down); fails its operation with `reason`.
    virtual void Cancel(const std::string& reason) = 0;
};

}  // namespace Kelvane::Packages::Internal
