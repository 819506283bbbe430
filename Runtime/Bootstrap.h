#pragma once
// The boot component: the launcher's settings, its loading-screen widgets and the start sequence.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/FireAndForget.h"
#include "Platform/Async/Task.h"
#include "Platform/Interpreter/Assembly.h"
#include "Platform/Packages/Package.h"
#include "Platform/Packages/SceneHandle.h"
#include "Platform/Zeltra/Button.h"
#include "Platform/Zeltra/Handle.h"
#include "Platform/Zeltra/ScriptComponent.h"
#include "Platform/Zeltra/Slider.h"
#include "Platform/Zeltra/Text.h"
#include "Runtime/BootStages.h"
#include "Runtime/Encrypt/EncryptionOption.h"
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

    // Loading-screen widgets.
    Zeltra::Handle<Zeltra::Text> versionText;
    Zeltra::Handle<Zeltra::Text> updateStatusText;
    Zeltra::Handle<Zeltra::Text> downloadProgressText;
    Zeltra::Handle<Zeltra::Slider> downloadProgressBar;
    Zeltra::Handle<Zeltra::Button> startButton;

    void Awake() override;
    void OnDestroy() override;

    // True once the start sequence has called the game's entry method and it has returned.
    bool HasStartedGame() const noexcept { return _gameStarted; }

    // The live boot component, or an unassigned/destroyed handle.
    static Zeltra::Handle<Bootstrap> Instance() { return _instance; }

    // Where the game code image and its detached signature travel in the package.
    std::string HotCodeLocation() const;
    std::string HotCodeSignatureLocation() const;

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

    // The stages and platform parts the start sequence drives; nullptr restores the ones built into the launcher.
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

    Zeltra::ListenerId _startListener{};
    bool _gameStarted = false;
    static Zeltra::Handle<Bootstrap> _instance;
    static std::shared_ptr<IBootStages> _stages;
};

}  // namespace Kelvane::Core
