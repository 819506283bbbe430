#pragma once
// Test doubles behind the start sequence's seams: a package manager and an interpreter that record what they are
// asked, and stages whose behaviour each test scripts.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Task.h"
#include "Runtime/BootStages.h"

namespace BootTest {

using namespace Kelvane;

class FakePackage final : public Packages::Package {
public:
    explicit FakePackage(std::string name) : _name(std::move(name)) {}
    const std::string& PackageName() const override { return _name; }

    // The start sequence's tests script the stages; the package's own operations are not reached.
    std::shared_ptr<Packages::AsyncOperation> InitializeAsync(Packages::InitializeParameters) override { Unscripted(); }
    std::shared_ptr<Packages::RequestVersionOperation> RequestPackageVersionAsync(bool, int) override { Unscripted(); }
    std::shared_ptr<Packages::AsyncOperation> UpdatePackageManifestAsync(std::string, int) override { Unscripted(); }
    std::shared_ptr<Packages::RequestReleaseOperation> RequestReleaseRecordAsync(bool, int, std::size_t) override {
        Unscripted();
    }
    std::shared_ptr<Packages::AsyncOperation> UpdatePinnedManifestAsync(std::string, int,
                                                                        const Packages::ManifestPin&) override {
        Unscripted();
    }
    std::shared_ptr<Packages::Downloader> CreateDownloader(int, int) override { Unscripted(); }
    std::shared_ptr<Packages::AsyncOperation> ClearCacheFilesAsync(Packages::ClearCacheMode) override { Unscripted(); }
    bool IsLocationKnown(const std::string& location) const override {
        if (!loadText) Unscripted();
        return knownLocations.count(location) > 0;
    }
    std::shared_ptr<Packages::AssetHandle> LoadTextAssetAsync(const std::string& location) override {
        if (!loadText) Unscripted();
        return loadText(location);
    }
    std::shared_ptr<Packages::SceneHandle> LoadSceneAsync(const std::string& location, Zeltra::LoadSceneMode mode,
                                                          bool activationHeld, unsigned priority) override {
        if (!loadScene) Unscripted();
        return loadScene(location, mode, activationHeld, priority);
    }
    std::string GetPackageVersion() const override { Unscripted(); }

    // Text asset and scene loads, when a test scripts them.
    std::function<std::shared_ptr<Packages::AssetHandle>(const std::string&)> loadText;
    std::set<std::string> knownLocations;
    std::function<std::shared_ptr<Packages::SceneHandle>(const std::string&, Zeltra::LoadSceneMode, bool, unsigned)>
        loadScene;

private:
    [[noreturn]] static void Unscripted() {
        throw InvalidOperationException("FakePackage: the stages are scripted; the package is not asked.");
    }

    std::string _name;
};

class FakePackageManager final : public Packages::PackageManager {
public:
    void Shutdown() override {
        calls.push_back("Shutdown");
        packages.clear();
    }
    void Initialize() override { calls.push_back("Initialize"); }
    std::shared_ptr<Packages::Package> GetPackage(const std::string& name) override {
        const auto found = packages.find(name);
        return found == packages.end() ? nullptr : found->second;
    }
    std::shared_ptr<Packages::Package> CreatePackage(const std::string& name) override {
        calls.push_back("CreatePackage " + name);
        return packages[name] = std::make_shared<FakePackage>(name);
    }
    void SetDefaultPackage(std::shared_ptr<Packages::Package> package) override {
        calls.push_back("SetDefaultPackage " + package->PackageName());
        defaultPackage = std::move(package);
    }
    std::shared_ptr<Packages::Package> DefaultPackage() const override { return defaultPackage; }
    std::shared_ptr<Packages::AsyncOperation> DestroyPackageAsync(const std::string& name) override {
        calls.push_back("DestroyPackage " + name);
        packages.erase(name);
        auto done = std::make_shared<Packages::AsyncOperation>();
        done->Succeed();
        return done;
    }
    void SetOperationTimeSlice(std::int64_t milliseconds) override {
        calls.push_back("SetOperationTimeSlice " + std::to_string(milliseconds));
    }
    void Update() override {}

    std::vector<std::string> calls;
    std::map<std::string, std::shared_ptr<Packages::Package>> packages;
    std::shared_ptr<Packages::Package> defaultPackage;
};

class FakeAssembly final : public Interpreter::Assembly {
public:
    const std::string& Name() const override { return _name; }
    std::shared_ptr<Interpreter::Type> GetType(std::string_view) const override { return nullptr; }

private:
    std::string _name = "HotUpdate.Code";
};

class FakeInterpreter final : public Interpreter::Runtime {
public:
    std::shared_ptr<Interpreter::Assembly> LoadAssembly(std::span<const std::uint8_t> image) override {
        loadedImages.emplace_back(image.begin(), image.end());
        return std::make_shared<FakeAssembly>();
    }
    Interpreter::LoadImageErrorCode LoadMetadataForAOTAssembly(std::span<const std::uint8_t>,
                                                               Interpreter::MetadataMode) override {
        return Interpreter::LoadImageErrorCode::Ok;
    }

    std::vector<std::vector<std::uint8_t>> loadedImages;
};

class FakeBootStages final : public Core::IBootStages {
public:
    using UpdateScript = std::function<Async::Task<bool>(Core::Update::PackageInitializationCallbacks)>;
    using SceneScript = std::function<Async::Task<>(Core::Update::SceneLoadCallbacks)>;
    using StepScript = std::function<Async::Task<>()>;

    Packages::PackageManager& PackageManager() override { return packageManager; }
    Interpreter::Runtime& InterpreterRuntime() override { return realInterpreter ? *realInterpreter : interpreter; }

    Async::Task<bool> UpdatePackage(std::shared_ptr<Packages::Package> package,
                                    Core::Update::PackageInitializationCallbacks callbacks,
                                    Core::Encrypt::EncryptionOption) override {
        Record("UpdatePackage " + package->PackageName());
        if (updatePackage) return updatePackage(std::move(callbacks));
        return Async::Task<bool>::FromResult(true);
    }
    Async::Task<> LoadMetadataForAOTAssemblies() override { return Run("LoadMetadataForAOTAssemblies", loadMetadata); }
    Async::Task<> SetUpDynamicSecret() override { return Run("SetUpDynamicSecret", setUpDynamicSecret); }
    Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(std::shared_ptr<Packages::Package>,
                                                                          std::string location) override {
        Record("LoadPackageText " + location);
        const auto found = packageTexts.find(location);
        if (found == packageTexts.end()) {
            return Async::Task<std::optional<std::vector<std::uint8_t>>>::FromResult(std::nullopt);
        }
        return Async::Task<std::optional<std::vector<std::uint8_t>>>::FromResult(found->second);
    }
    Async::Task<> LoadHotUpdateScene(std::shared_ptr<Packages::Package>, std::string sceneName,
                                     Core::Update::SceneLoadCallbacks callbacks, Zeltra::LoadSceneMode) override {
        Record("LoadHotUpdateScene " + sceneName);
        if (loadScene) return loadScene(std::move(callbacks));
        return Async::Task<>::CompletedTask();
    }
    Async::Task<> LoadHotCode(std::shared_ptr<Interpreter::Assembly> hotUpdateAss) override {
        ++entryCalls;
        if (enterGame) {
            Record("LoadHotCode");
            return enterGame(std::move(hotUpdateAss));
        }
        return Run("LoadHotCode", loadHotCode);
    }

    FakePackageManager packageManager;
    FakeInterpreter interpreter;
    // When set, the sequence loads the game code through this runtime and enters it through enterGame.
    Interpreter::Runtime* realInterpreter = nullptr;
    std::function<Async::Task<>(std::shared_ptr<Interpreter::Assembly>)> enterGame;
    UpdateScript updatePackage;
    SceneScript loadScene;
    StepScript loadMetadata;
    StepScript setUpDynamicSecret;
    StepScript loadHotCode;
    std::map<std::string, std::vector<std::uint8_t>> packageTexts;
    // Each stage as it is entered, with what `screen` reports at that moment ("LoadHotCode @ 正在加载场景...").
    std::vector<std::string> stages;
    std::function<std::string()> screen;
    int entryCalls = 0;

private:
    void Record(const std::string& stage) { stages.push_back(screen ? stage + " @ " + screen() : stage); }

    Async::Task<> Run(const char* stage, const StepScript& script) {
        Record(stage);
        if (script) return script();
        return Async::Task<>::CompletedTask();
    }
};

}  // namespace BootTest
