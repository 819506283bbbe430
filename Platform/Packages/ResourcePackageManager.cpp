#include "Platform/Packages/ResourcePackageManager.h"

#include <map>

#include "Platform/Async/Exceptions.h"

namespace Kelvane::Packages {

namespace {

[[noreturn]] void NotYet(const char* what) {
    throw NotSupportedException(std::string("The package manager's ") + what + " is not implemented yet.");
}

class PendingPackage final : public Package {
public:
    explicit PendingPackage(std::string name) : _name(std::move(name)) {}
    const std::string& PackageName() const override { return _name; }
    std::shared_ptr<AsyncOperation> InitializeAsync(InitializeParameters) override { NotYet("package initialization"); }
    std::shared_ptr<RequestVersionOperation> RequestPackageVersionAsync(bool, int) override {
        NotYet("version request");
    }
    std::shared_ptr<AsyncOperation> UpdatePackageManifestAsync(std::string, int) override { NotYet("manifest update"); }
    std::shared_ptr<Downloader> CreateDownloader(int, int) override { NotYet("downloader"); }
    std::shared_ptr<AsyncOperation> ClearCacheFilesAsync(ClearCacheMode) override { NotYet("cache clearing"); }
    bool IsLocationKnown(const std::string&) const override { NotYet("location lookup"); }
    std::shared_ptr<AssetHandle> LoadTextAssetAsync(const std::string&) override { NotYet("text asset load"); }
    std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string&, Zeltra::LoadSceneMode, bool, unsigned) override {
        NotYet("scene load");
    }
    std::string GetPackageVersion() const override { NotYet("package version"); }

private:
    std::string _name;
};

}  // namespace

struct ResourcePackageManager::State {
    PackageManagerSettings settings;
    std::map<std::string, std::shared_ptr<Package>> packages;
    std::shared_ptr<Package> defaultPackage;
    std::int64_t timeSlice = 30;
};

ResourcePackageManager::ResourcePackageManager(PackageManagerSettings settings) : _state(std::make_unique<State>()) {
    _state->settings = std::move(settings);
}

ResourcePackageManager::~ResourcePackageManager() = default;

void ResourcePackageManager::Shutdown() {
    _state->packages.clear();
    _state->defaultPackage.reset();
}

void ResourcePackageManager::Initialize() {}

std::shared_ptr<Package> ResourcePackageManager::GetPackage(const std::string& packageName) {
    const auto found = _state->packages.find(packageName);
    return found == _state->packages.end() ? nullptr : found->second;
}

std::shared_ptr<Package> ResourcePackageManager::CreatePackage(const std::string& packageName) {
    if (_state->packages.contains(packageName))
        throw InvalidOperationException("The package '" + packageName + "' already exists.");
    return _state->packages[packageName] = std::make_shared<PendingPackage>(packageName);
}

std::shared_ptr<AsyncOperation> ResourcePackageManager::DestroyPackageAsync(const std::string&) {
    NotYet("package destruction");
}

void ResourcePackageManager::SetDefaultPackage(std::shared_ptr<Package> package) {
    _state->defaultPackage = std::move(package);
}

std::shared_ptr<Package> ResourcePackageManager::DefaultPackage() const { return _state->defaultPackage; }

void ResourcePackageManager::SetOperationTimeSlice(std::int64_t milliseconds) {
    if (milliseconds < MinimumTimeSliceMilliseconds)
        throw ArgumentOutOfRangeException("The operation time slice must be at least 10 milliseconds, got " +
                                              std::to_string(milliseconds) + ".",
                                          "milliseconds");
    _state->timeSlice = milliseconds;
}

void ResourcePackageManager::Update() {}

std::int64_t ResourcePackageManager::OperationTimeSlice() const noexcept { return _state->timeSlice; }

const PackageManagerSettings& ResourcePackageManager::Settings() const noexcept { return _state->settings; }

}  // namespace Kelvane::Packages
