#pragma once
// The stages the start sequence awaits, and the platform parts it drives, behind one interface: the sequence is
// written once against it, the stages are filled in behind it, and tests run the sequence with doubles.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.h"
#include "Platform/Interpreter/Assembly.h"
#include "Platform/Interpreter/InterpreterRuntime.h"
#include "Platform/Packages/Package.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Runtime/Encrypt/EncryptionOption.h"
#include "Runtime/Update/PackageInitializationCallbacks.h"
#include "Runtime/Update/SceneLoadCallbacks.h"

namespace Kelvane::Core {

class IBootStages {
public:
    virtual ~IBootStages() = default;

    virtual Packages::PackageManager& PackageManager() = 0;
    virtual Interpreter::Runtime& InterpreterRuntime() = 0;

    // Brings the package up to date; false when it is not ready (the failure has been reported through
    // callbacks.OnError, or the player declined the download) and the package has been destroyed.
    virtual Async::Task<bool> UpdatePackage(std::shared_ptr<Packages::Package> package,
                                            Update::PackageInitializationCallbacks callbacks,
                                            Encrypt::EncryptionOption encryptionOption) = 0;
    // Hands the interpreter runtime the supplementary metadata of the precompiled assemblies.
    virtual Async::Task<> LoadMetadataForAOTAssemblies() = 0;
    // Installs the package's dynamic key in the code-protection runtime.
    virtual Async::Task<> SetUpDynamicSecret() = 0;
    // The bytes of the text asset at location in the package; nothing when the package has no such text asset.
    virtual Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(
        std::shared_ptr<Packages::Package> package, std::string location) = 0;
    // Loads a scene of the package. A failure is reported through callbacks and answered inside (the previous
    // scene is loaded again); it never raises.
    virtual Async::Task<> LoadHotUpdateScene(std::shared_ptr<Packages::Package> package, std::string sceneName,
                                             Update::SceneLoadCallbacks callbacks, Zeltra::LoadSceneMode loadMode) = 0;
    // Calls the game's entry method in the loaded game assembly.
    virtual Async::Task<> LoadHotCode(std::shared_ptr<Interpreter::Assembly> hotUpdateAss) = 0;
};

// The stages this build provides, over the package manager fetching from the server over HTTP(S) (its cache
// under the engine's persistent data path, the version request's ticks rounded to `versionFreshnessStep`) and the
// Lua runtime.
std::shared_ptr<IBootStages> MakeBuiltInBootStages(
    std::chrono::seconds versionFreshnessStep = Packages::PackageManagerSettings{}.versionFreshnessStep);

}  // namespace Kelvane::Core
