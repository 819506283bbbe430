#include "Runtime/BootStages.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaRuntime.h"
#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/HotCode.h"
#include "Runtime/PackageText.h"
#include "Runtime/SecretKeys.h"

namespace Kelvane::Core {

namespace {

// The live boot component, whose settings the stages read.
Bootstrap& Settings() {
    // The returned reference does not keep the component alive, so it is fetched afresh for each
    // use and not stored.
    auto instance = Bootstrap::Instance();
    if (!instance) throw InvalidOperationException("No boot component is live; the start sequence needs one.");
    return *instance;
}

// Waiting for an operation's work holds the frame it waits in: 2 ms at most, so that with the work done in it a frame
// of the launcher stays within about 3 ms. A result coming back later is taken up between frames (Engine::Run),
// so a shorter wait costs no frame (bench_scale warm: 2 ms and 3 ms start alike, 3 ms frames reach 4 ms).
constexpr std::chrono::milliseconds LongestWaitForWork{2};

// The package manager fetches over HTTP(S), its cache under the engine's persistent data path.
Packages::PackageManagerSettings PackageManagerSettingsWith(std::shared_ptr<const Packages::IRemoteFileSource> source,
                                                            std::chrono::seconds versionFreshnessStep) {
    Packages::PackageManagerSettings settings;
    settings.remoteSource = std::move(source);
    settings.versionFreshnessStep = versionFreshnessStep;
    settings.longestWaitForWork = LongestWaitForWork;
    return settings;
}

// The transport as the live boot component's settings shape it; the defaults without one.
Net::HttpSettings HttpSettingsOfBoot() {
    Net::HttpSettings settings;
    const auto boot = Bootstrap::Instance().Lock();
    if (!boot) return settings;
    settings.caBundle = boot->caBundle;
    settings.maxStreamsInFlight = static_cast<std::size_t>(std::max(1, boot->streamsInFlight));
    settings.minBytesPerSecond = static_cast<std::size_t>(boot->minBytesPerSecond);
    return settings;
}

class BuiltInBootStages final : public IBootStages {
public:
    explicit BuiltInBootStages(std::chrono::seconds versionFreshnessStep)
        : _remoteSource(std::make_shared<Packages::HttpRemoteFileSource>(HttpSettingsOfBoot())),
          _packageManager(PackageManagerSettingsWith(_remoteSource, versionFreshnessStep)) {}
    // Transfers still running end now, so the manager's own teardown does not wait for them.
    ~BuiltInBootStages() override { _remoteSource->Close(); }
    BuiltInBootStages(const BuiltInBootStages&) = delete;
    BuiltInBootStages& operator=(const BuiltInBootStages&) = delete;

    Packages::PackageManager& PackageManager() override { return _packageManager; }
    Interpreter::Runtime& InterpreterRuntime() override { return _interpreter; }

    Async::Task<bool> UpdatePackage(std::shared_ptr<Packages::Package> package,
                                    Update::PackageInitializationCallbacks callbacks,
                                    Encrypt::EncryptionOption encryptionOption) override {
        return Bootstrap::UpdatePackage(std::move(package), std::move(callbacks), encryptionOption);
    }
    Async::Task<> LoadMetadataForAOTAssemblies() override {
        return HotCode::LoadMetadataForAOTAssemblies(DefaultPackage(), _interpreter, Settings().aotDllListFilePath);
    }
    Async::Task<> SetUpDynamicSecret() override {
        const auto boot = Bootstrap::Instance().Lock();
        if (!boot) {
            throw InvalidOperationException("There is no live boot component to read dynamicSecretKeyPath from.");
        }
        co_await SecretKeys::SetUpDynamicSecret(*this, _packageManager.DefaultPackage(), boot->dynamicSecretKeyPath);
    }
    Async::Task<std::optional<std::vector<std::uint8_t>>> LoadPackageText(std::shared_ptr<Packages::Package> package,
                                                                          std::string location) override {
        return Core::LoadPackageText(*package, std::move(location));
    }
    Async::Task<> LoadHotUpdateScene(std::shared_ptr<Packages::Package> package, std::string sceneName,
                                     Update::SceneLoadCallbacks callbacks, Zeltra::LoadSceneMode loadMode) override {
        // The first scene is a required part: a package without it is refused before the game is entered.
        if (!package->IsLocationKnown(sceneName)) {
            throw FileNotFoundException(fmt::format("The package '{}' has no first scene at '{}' (the boot setting "
                                                    "selectedHotScene).",
                                                    package->PackageName(), sceneName));
        }
        co_await Bootstrap::LoadHotUpdateScene(std::move(package), std::move(sceneName), std::move(callbacks),
                                               loadMode);
    }
    Async::Task<> LoadHotCode(std::shared_ptr<Interpreter::Assembly> hotUpdateAss) override {
        const Bootstrap& settings = Settings();
        return HotCode::LoadHotCode(std::move(hotUpdateAss), settings.hotUpdateClassName, settings.hotUpdateMethodName);
    }

private:
    // Raises an error for a missing package, so callers can use the result without a null check.
    std::shared_ptr<Packages::Package> DefaultPackage() const {
        auto package = _packageManager.DefaultPackage();
        if (!package) throw InvalidOperationException("The package manager has no default package.");
        return package;
    }

    // Member order matters: the source is built before the package manager that receives it, and
    // destruction runs in reverse, with the interpreter going first.
    std::shared_ptr<Packages::HttpRemoteFileSource> _remoteSource;
    Packages::ResourcePackageManager _packageManager;
    Interpreter::LuaRuntime _interpreter;
};

}  // namespace

std::shared_ptr<IBootStages> MakeBuiltInBootStages(std::chrono::seconds versionFreshnessStep) {
    return std::make_shared<BuiltInBootStages>(versionFreshnessStep);
}

}  // namespace Kelvane::Core
