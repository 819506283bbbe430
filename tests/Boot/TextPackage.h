#pragma once
// A package double that holds text assets by location. Loads finish at the next frame, as the package manager's
// do; the test sees every load and release. Nothing else of the package is used by the steps it serves.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Yield.h"
#include "Platform/Packages/AssetHandle.h"
#include "Platform/Packages/Package.h"
#include "Platform/Zeltra/Resources/TextAsset.h"

namespace BootTest {

class TextPackage final : public Kelvane::Packages::Package {
public:
    class Handle final : public Kelvane::Packages::AssetHandle {
    public:
        Handle(TextPackage& package, std::shared_ptr<Zeltra::TextAsset> asset)
            : _package(package), _asset(std::move(asset)) {}
        bool IsDone() const override { return _done; }
        // Completion is driven by the waiter: the first wait gives up one frame and then marks the
        // handle done, and a later wait returns without yielding. A handle nobody awaits stays not
        // done.
        Kelvane::Async::Task<> WaitForCompletion() override {
            if (!_done) co_await Kelvane::Async::Yield();
            _done = true;
        }
        // Null means either not awaited yet or no text under that location. IsDone tells the two
        // apart; Error stays empty in both cases.
        std::shared_ptr<Zeltra::TextAsset> GetTextAsset() const override { return _done ? _asset : nullptr; }
        const std::string& Error() const override { return _error; }
        void Release() override { ++_package.releases; }

    private:
        TextPackage& _package;
        std::shared_ptr<Zeltra::TextAsset> _asset;
        std::string _error;
        bool _done = false;
    };

    const std::string& PackageName() const override { return _name; }

    // Known locations whose asset is not a text asset are known with nothing in `texts`.
    bool IsLocationKnown(const std::string& location) const override {
        return texts.contains(location) || otherAssets.contains(location);
    }
    std::shared_ptr<Kelvane::Packages::AssetHandle> LoadTextAssetAsync(const std::string& location) override {
        // Recorded before the lookup, so a load of an unknown location is listed too.
        loads.push_back(location);
        const auto found = texts.find(location);
        return std::make_shared<Handle>(
            *this, found == texts.end() ? nullptr : std::make_shared<Zeltra::TextAsset>(location, found->second));
    }

    std::shared_ptr<Kelvane::Packages::AsyncOperation> InitializeAsync(
        Kelvane::Packages::InitializeParameters) override {
        Unused();
    }
    std::shared_ptr<Kelvane::Packages::RequestVersionOperation> RequestPackageVersionAsync(bool, int) override {
        Unused();
    }
    std::shared_ptr<Kelvane::Packages::AsyncOperation> UpdatePackageManifestAsync(std::string, int) override {
        Unused();
    }
    std::shared_ptr<Kelvane::Packages::RequestReleaseOperation> RequestReleaseRecordAsync(bool, int,
                                                                                          std::size_t) override {
        Unused();
    }
    std::shared_ptr<Kelvane::Packages::AsyncOperation> UpdatePinnedManifestAsync(
        std::string, int, const Kelvane::Packages::ManifestPin&) override {
        Unused();
    }
    std::shared_ptr<Kelvane::Packages::Downloader> CreateDownloader(int, int) override { Unused(); }
    std::shared_ptr<Kelvane::Packages::AsyncOperation> ClearCacheFilesAsync(
        Kelvane::Packages::ClearCacheMode) override {
        Unused();
    }
    std::shared_ptr<Kelvane::Packages::SceneHandle> LoadSceneAsync(const std::string&, Zeltra::LoadSceneMode, bool,
                                                                   unsigned) override {
        Unused();
    }
    std::string GetPackageVersion() const override { Unused(); }

    std::map<std::string, std::vector<std::uint8_t>> texts;
    // Only the keys are consulted; the bool has no effect on a lookup or a load.
    std::map<std::string, bool> otherAssets;
    std::vector<std::string> loads;
    int releases = 0;

private:
    // Being noreturn lets the overrides above declare a return type without a return statement.
    [[noreturn]] static void Unused() {
        throw Kelvane::InvalidOperationException("TextPackage serves text assets only.");
    }

    std::string _name = "main";
};

}  // namespace BootTest
