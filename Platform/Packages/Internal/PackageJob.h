#pragma once
// What the manager's update advances: one running operation of a package.

#include <string>
#include <utility>

namespace Kelvane::Packages::Internal {

class PackageJob {
public:
    virtual ~PackageJob() = default;

    // One step on the main thread; true once the job is finished and can be dropped.
    virtual bool Advance() = 0;
    // True while the job waits for a result from off the main thread (file work, a server's answer). In the
    // update that first advances such a job, the manager waits for the posted result until its time slice ends,
    // so work finishing within the slice completes in that update; later updates do not wait for it.
    virtual bool AwaitsWork() const { return false; }
    // Ends the job now (its package is destroyed or the manager shut down); fails its operation with `reason`.
    virtual void Cancel(const std::string& reason) = 0;

    // True the first time it is asked: the job's first update.
    bool FirstUpdate() noexcept { return !std::exchange(_updatedBefore, true); }

private:
    bool _updatedBefore = false;
};

}  // namespace Kelvane::Packages::Internal
