#pragma once
// The handle of a text asset load: completes in the manager's update once the bundle has been read.

#include <memory>
#include <string>

#include "Platform/Packages/AssetHandle.h"
#include "Platform/Packages/PackageOperation.h"

namespace Kelvane::Packages::Internal {

class TextAssetHandle final : public AssetHandle, public AsyncOperation {
public:
    bool IsDone() const override { return AsyncOperation::IsDone(); }
    Async::Task<> WaitForCompletion() override { return AsyncOperation::WaitForCompletion(); }
    std::shared_ptr<Zeltra::TextAsset> GetTextAsset() const override { return _asset; }
    const std::string& Error() const override { return AsyncOperation::Error(); }
    void Release() override {
        _asset.reset();
        if (!IsDone()) Fail("The asset handle was released before the load finished.");
    }

    void Complete(std::shared_ptr<Zeltra::TextAsset> asset) {
        _asset = std::move(asset);
        Succeed();
    }

private:
    std::shared_ptr<Zeltra::TextAsset> _asset;
};

}  // namespace Kelvane::Packages::Internal
