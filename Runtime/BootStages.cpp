#include "Runtime/BootStages.h"

#include <exception>

#include "Platform/Async/Exceptions.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Zeltra/TextAsset.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/SecretKeys.h"

namespace Kelvane::Core {

namespace {

[[noreturn]] void Missing(const char* stage) {
    throw NotSupportedException(std::string("The ") + stage + " is not available in this build yet.");
}

class MissingInterpreterRuntime final : public Interpreter::Runtime {
public:
    std::shared_ptr<Interpreter::Assembly> LoadAssembly(std::span<const std::uint8_t>) override {
        Missing("hot-code interpreter runtime");
    }
};

class BuiltInBootStages final : public IBootStages {
public:
    Packages::PackageManager& PackageManager() override { return _packageManager; }
    Interpreter::Runtime& InterpreterRuntime() override { return _interpreter; }

    Async::Task<bool> UpdatePackage(std::shared_ptr<Packages::Package>, Update::PackageInitializationCallbacks,
                                    Encrypt::EncryptionOption) override {
        Missing("package update stage");
    }
    Async::Task<> LoadMetadataForAOTAssemblies() override { Missing("precompiled-assembly metadata stage"); }
    Async::Task<> SetUpDynamicSecret() override {
        const auto boot = Bootstrap::Instance().Lock();
        if (!boot) {
            throw InvalidOperationException("There is no live boot component to read dynamicSecretKeyPath from.");
        }
        co_await SecretKeys::SetUpDynamicSecret(*this, _packageManager.DefaultPackage(), boot->dynamicSecretKeyPath);
    }
    Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(std::shared_ptr<Packages::Package> package,
                                                                          std::string location) override {
        if (!package->IsLocationKnown(location)) co_return std::nullopt;
        const auto handle = package->LoadTextAssetAsync(location);
        co_await handle->WaitForCompletion();
        const auto asset = handle->GetTextAsset();
        const std::string error = handle->Error();
        handle->Release();
        if (!asset) throw IOException(error);
        co_return asset->bytes();
    }
    Async::Task<> LoadHotUpdateScene(std::shared_ptr<Packages::Package> package, std::string sceneName,
                                     Update::SceneLoadCallbacks callbacks, Zeltra::LoadSceneMode loadMode) override {
        co_await Bootstrap::LoadHotUpdateScene(std::move(package), std::move(sceneName), std::move(callbacks),
                                               loadMode);
    }
    Async::Task<> LoadHotCode(std::shared_ptr<Interpreter::Assembly>) override { Missing("game entry stage"); }

private:
    Packages::ResourcePackageManager _packageManager;
    MissingInterpreterRuntime _interpreter;
};

}  // namespace

std::shared_ptr<IBootStages> MakeBuiltInBootStages() { return std::make_shared<BuiltInBootStages>(); }

}  // namespace Kelvane::Core
