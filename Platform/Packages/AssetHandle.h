#pragma once
// The handle of one asset load of a package: awaited until done, then read, then released.

#include <memory>
#include <string>

#include "Platform/Async/Task.h"

namespace Zeltra {
class TextAsset;
}

namespace Kelvane::Packages {

class AssetHandle {
public:
    virtual ~AssetHandle() = default;

    virtual bool IsDone() const = 0;
    // Completes (on the main thread) when the load has finished, successfully or not.
    virtual Async::Task<> WaitForCompletion() = 0;
    // The loaded asset as a text asset; nothing when the load failed or the asset is of another kind.
    virtual std::shared_ptr<Zeltra::TextAsset> GetTextAsset() const = 0;
    // Why the load failed (English, naming the package, the location and the cause); empty otherwise.
    virtual const std::string& Error() const = 0;
    // Gives the asset back to the package; the handle is unusable afterwards.
    virtual void Release() = 0;
};

}  // namespace Kelvane::Packages
