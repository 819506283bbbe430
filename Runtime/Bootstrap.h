#pragma once
// The boot component: the launcher's settings, its loading-screen widgets and the start sequence.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/FireAndForget.h"
#include "Platform/Async/Task.h"
#include "Platform/Interpreter/Assembly.h"
#include "Platform/Packages/DownloadProgress.h"
#include "Platform/Packages/IRemoteServices.h"
#include "Platform/Packages/InitializeParameters.h"
#include "Platform/Packages/Package.h"
#include "Platform/Packages/SceneHandle.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Objects/Handle.h"
#include "Platform/Zeltra/Objects/ScriptComponent.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "Runtime/BootStages.h"
#include "Runtime/Encrypt/EncryptionOption.h"
#include "Runtime/Encrypt/IBundleEncryptionConfig.h"
#include "Runtime/Update/PackageInitializationCallbacks.h"
#include "Runtime/Update/PackageInitializationStatus.h"
#include "Runtime/Update/SceneLoadCallbacks.h"
#include "Runtime/Update/SceneLoadStatus.h"
#include "Runtime/Update/TargetPlatform.h"

namespace Kelvane::Core {

class Bootstrap : public Zeltra::ScriptComponent {
public:
    // Settings.
    std::string defaultHostServer = "http://127.0.0.1/";
    bool useDefaultAsFallback = true;
    std::string fallbackHostServer = "http://127.0.0.1/";
    bool appendTimeTicks = true;
    // The version request's ticks are rounded down to this many seconds, so a CDN edge answers every start of one
    // step from its cache (docs/Deploying.md); 0 sends the exact time. Read when the built-in stages are made.
    int versionFreshnessSeconds = static_cast<int>(Packages::PackageManagerSettings{}.versionFreshnessStep.count());
    Update::TargetPlatform targetPlatform = Update::TargetPlatform::Regular;
    std::string packageName = "main";
    std::string hotCodeName = "HotUpdate.Code.dll";
    std::string selectedHotScene = "Assets/HotUpdate/Main/Scene/Game.zeltra";
    std::string hotUpdateClassName = "HotUpdate.Code.EntryPoint";
    std::string hotUpdateMethodName = "RunGame";
    std::string dynamicSecretKeyPath = "Assets/HotUpdate/Shadrel/DynamicSecretKey.bytes";
    std::string aotDllListFilePath = "Assets/HotUpdate/Compiled/AOT.bytes";
    Encrypt::EncryptionOption encryptionOption = Encrypt::EncryptionOption::Xor;
    // The publisher's Ed25519 public key (base64 of the raw 32 bytes) that the game code's signature must verify
    // against. Empty: no game code is accepted.
    std::string codeSigningPublicKey;
    // The release public keys the server's signed release record must be signed by (base64 of the raw 32 bytes,
    // separated by commas). Empty: a development setup whose update channel is not verified (any release the
    // server names is taken, and the log says so).
    std::string releasePublicKeys;
    // HTTPS: the PEM file of the certificate authorities the servers' certificates must come from; empty: the
    // system's store.
    std::string caBundle;
    // Bundle requests in flight at once. Over HTTP/2 they are streams of one connection, so this is sized for the
    // round trip (each carries that many requests); an HTTP/1.1 server gets at most 10 at once, one a connection.
    // 0 counts as 1.
    int streamsInFlight = 64;
    // A transfer that receives fewer bytes a second than this for 30 seconds is given up and tried again. 0: none.
    int minBytesPerSecond = 64;

    // Loading-screen widgets.
    Zeltra::Handle<Zeltra::Text> versionText;
    Zeltra::Handle<Zeltra::Text> updateStatusText;
    Zeltra::Handle<Zeltra::Text> downloadProgressText;
    Zeltra::Handle<Zeltra::Slider> downloadProgressBar;
    Zeltra::Handle<Zeltra::Button> startButton;
    // The download's latest progress report (front ends show speed and time left from it).
    Packages::DownloadProgress lastDownloadProgress;

    void Awake() override;
    void OnDestroy() override;

    // True once a start sequence of this process has called the game's entry method and it has returned. A fact
    // of the process, not of one component: a boot scene reloaded after a failed scene load brings a new boot
    // component, which must not forget that the game was entered.
    static bool HasStartedGame() noexcept { return _gameStarted; }

    // The live boot component, or an unassigned/destroyed handle.
    static Zeltra::Handle<Bootstrap> Instance() { return _instance; }

    // Where the game code image and its detached signature travel in the package.
    std::string HotCodeLocation() const;
    std::string HotCodeSignatureLocation() const;

    // Where the package manager fetches a package's files: root + "/" + file name.
    class RemoteServices final : public Packages::IRemoteServices {
    public:
        RemoteServices(std::string defaultHostServer, std::string fallbackHostServer);
        std::string GetRemoteMainURL(const std::string& fileName) const override;
        std::string GetRemoteFallbackURL(const std::string& fileName) const override;

    private:
        std::string _defaultHostServer;
        std::string _fallbackHostServer;
    };

    // The package update (Bootstrap.Update.cpp). True when the package is ready; on false the failure has been
    // reported through callbacks.OnError (or the player declined the download) and the package is destroyed.
    // Faults with InvalidOperationException when no boot component is live.
    static Async::Task<bool> UpdatePackage(std::shared_ptr<Packages::Package> package,
                                           Update::PackageInitializationCallbacks callbacks,
                                           Encrypt::EncryptionOption encryptionOption);
    // Clears every cached bundle file of the package; false (after awaiting onError, if set) when that failed.
    static Async::Task<bool> DeletePackageCache(std::shared_ptr<Packages::Package> package,
                                                std::function<Async::Task<>(std::exception_ptr)> onError);
    // The preferences key of the package's last online-updated version.
    static std::string VersionKey(const std::string& packageName);

    // Public static operations (Bootstrap.Common.cpp).
    static std::shared_ptr<Packages::Package> CreateOrGetPackage(const std::string& packageName);
    static std::string GetStatusText(Update::PackageInitializationStatus status);
    static std::string GetSceneLoadStatusText(Update::SceneLoadStatus status);
    // Loads a scene of the package in two phases (activation held back until the completion has been reported and
    // one more frame has passed), reporting through callbacks. Never raises: a failure is reported as Failed,
    // passed to OnError (awaited), and answered by loading the previously active scene again in single mode; the
    // result is then nothing. A load that fails before it is ready ends the progress loop at once.
    static Async::Task<std::shared_ptr<Packages::SceneHandle>> LoadHotUpdateScene(
        std::shared_ptr<Packages::Package> package, std::string sceneName, Update::SceneLoadCallbacks callbacks,
        Zeltra::LoadSceneMode loadMode = Zeltra::LoadSceneMode::Single);

    // Remote endpoints (Bootstrap.Remote.cpp). The platform folder of the server layout for the running platform.
    static std::string GetPlatform();
    // Whether a failed version request was the network's fault (the device is offline, or the message names a
    // network failure), so the update may start from the recorded version instead.
    static bool ShouldFallbackToOffline(const std::string& error);
    // The package's main remote root: defaultHostServer, one "/", the platform folder, "/", the package name.
    static std::string MainRemoteRoot(const std::string& defaultHostServer, const std::string& packageName);

    // The stages and platform parts the start sequence drives; nullptr restores the ones built into the launcher.
    // New stages begin a new launch: the game has not been entered with them yet.
    static void SetStages(std::shared_ptr<IBootStages> stages);
    static IBootStages& Stages();

private:
    // The engine's after-assemblies-loaded start-up hook: the built-in static key into the static slot.
    static void SetUpStaticSecretKey();
    static const bool _staticSecretKeyHook;

    void OnStartButtonClicked();
    Async::FireAndForget Initialize();
    Async::Task<> InitializeGame();
    Async::Task<bool> RunAttempt();
    Async::Task<std::shared_ptr<Interpreter::Assembly>> LoadGameAssembly(std::shared_ptr<Packages::Package> package);
    Update::PackageInitializationCallbacks MakePackageInitializationCallbacks();
    Update::SceneLoadCallbacks MakeSceneLoadCallbacks();
    void ShowStatus(const std::string& text);

    struct UpdateOutcome;
    Async::Task<bool> UpdatePackageImpl(std::shared_ptr<Packages::Package> package,
                                        Update::PackageInitializationCallbacks callbacks,
                                        Encrypt::EncryptionOption option);
    Async::Task<UpdateOutcome> RunUpdateSteps(std::shared_ptr<Packages::Package> package,
                                              const Update::PackageInitializationCallbacks& callbacks,
                                              Encrypt::EncryptionOption option);
    struct VerifiedRelease;
    Async::Task<UpdateOutcome> UpdateVerified(std::shared_ptr<Packages::Package> package,
                                              const Update::PackageInitializationCallbacks& callbacks,
                                              std::shared_ptr<const RemoteServices> remote, std::string versionKey);
    Async::Task<UpdateOutcome> UpdateOnline(std::shared_ptr<Packages::Package> package,
                                            const Update::PackageInitializationCallbacks& callbacks,
                                            std::string version, std::string versionKey,
                                            std::shared_ptr<const VerifiedRelease> verified);
    // `notice` is what the player is told of the start (empty: that the server could not be reached).
    Async::Task<UpdateOutcome> StartFromRecordedVersion(std::shared_ptr<Packages::Package> package,
                                                        const Update::PackageInitializationCallbacks& callbacks,
                                                        std::string requestError, std::string cause,
                                                        std::string versionKey, std::string notice);
    Packages::InitializeParameters OpeningParameters(const Packages::Package& package,
                                                     std::shared_ptr<const Packages::IRemoteServices> remote,
                                                     Encrypt::IBundleEncryptionConfig& scheme) const;

    Zeltra::ListenerId _startListener{};
    // The recorded version this attempt started from because the server could not be used; empty when online.
    std::string _offlineVersion;
    // What the player is told of that start; empty: the server could not be reached.
    std::string _offlineNotice;
    static bool _gameStarted;
    static Zeltra::Handle<Bootstrap> _instance;
    static std::shared_ptr<IBootStages> _stages;
};

}  // namespace Kelvane::Core
