#include "Runtime/BootStages.h"

#include "Platform/Async/Exceptions.h"
#include "Platform/Packages/ResourcePackageManager.h"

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
    Async::Task<> SetUpDynamicSecret() override { Missing("dynamic key setup stage"); }
    Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(std::shared_ptr<Packages::Package>,
                                                                          std::string) override {
        Missing("package asset load");
    }
    Async::Task<> LoadHotUpdateScene(std::shared_ptr<Packages::Package>, std::string, Update::SceneLoadCallbacks,
                                     Zeltra::LoadSceneMode) override {
        Missing("package scene load stage");
    }
    Async::Task<> LoadHotCode(std::shared_ptr<Interpreter::Assembly>) override { Missing("game entry stage"); }

private:
    Packages::ResourcePackageManager _packageManager;
    MissingInterpreterRuntime _interpreter;
};

}  // namespace

std::shared_ptr<IBootStages> MakeBuiltInBootStages() { return std::make_shared<BuiltInBootStages>(); }

}  // namespace Kelvane::Core
