#include "Runtime/PackageText.h"

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/AssetHandle.h"
#include "Platform/Zeltra/Resources/TextAsset.h"

namespace Kelvane::Core {

namespace {

// Releases the handle on leaving the scope, by return or exception. Copying is disabled because a
// copy would release it twice.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(std::shared_ptr<Packages::AssetHandle> handle) : _handle(std::move(handle)) {}
    ~ReleaseOnExit() {
        if (_handle) _handle->Release();
    }
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

private:
    std::shared_ptr<Packages::AssetHandle> _handle;
};

}  // namespace

Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(Packages::Package& package,
                                                                      std::string location) {
    if (!package.IsLocationKnown(location)) co_return std::nullopt;
    const auto handle = package.LoadTextAssetAsync(location);
    const ReleaseOnExit release(handle);
    co_await handle->WaitForCompletion();
    const auto asset = handle->GetTextAsset();
    if (!asset) {
        const std::string& error = handle->Error();
        throw IOException(error.empty() ? fmt::format("The asset at '{}' of package '{}' is not a text asset.",
                                                      location, package.PackageName())
                                        : error);
    }
    co_return asset->bytes();
}

Async::Task<std::vector<std::uint8_t>> LoadRequiredPackageText(Packages::Package& package, std::string location) {
    auto bytes = co_await LoadPackageText(package, location);
    // An asset with zero bytes is still a value and passes.
    if (!bytes) {
        throw FileNotFoundException(
            fmt::format("The package '{}' has no text asset at '{}'.", package.PackageName(), location));
    }
    co_return std::move(*bytes);
}

}  // namespace Kelvane::Core
