#pragma once
// What the manager's update advances: one running operation of a package.

#include <chrono>
#include <string>

namespace Kelvane::Packages::Internal {

class PackageJob {
public:
    virtual ~PackageJob() = default;

    // One step on the main thread; true once the job is finished and can be dropped.
    virtual bool Advance() = 0;
    // Blocks until the job's worker result is ready or `until` has passed, so that work finishing within the
    // manager's time slice completes in the same update. Only the first call waits (later ones return at once):
    // work that outlasts one slice is polled, and holds no later frame up. Jobs without worker results ignore it.
    virtual void WaitForWork(std::chrono::steady_clock::time_point /*until*/) {}
    // Ends the job now (its package is destroyed or the manager shut down); fails its operation with `reason`.
    virtual void Cancel(const std::string& reason) = 0;
};

}  // namespace Kelvane::Packages::Internal
