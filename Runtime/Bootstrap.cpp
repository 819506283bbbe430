#include "Runtime/Bootstrap.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Yield.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Misc/MessageBox.h"
#include "Runtime/Update/UpdateFailure.h"

namespace Kelvane::Core {

using Misc::MessageBox;
using Update::PackageInitializationCallbacks;
using Update::PackageInitializationStatus;
using Update::SceneLoadCallbacks;
using Update::SceneLoadStatus;

namespace {

constexpr const char* CompiledFolder = "Assets/HotUpdate/Compiled/";

// Bytes to mebibytes in 32-bit float, shown with two decimals; an exact tie rounds away from zero (0.125 MB shows
// "0.13"), as the texts' fixed-point format does. A float below 2^24 times 100 is exact in a double, so the tie
// test is exact; larger floats are whole numbers and need no rounding.
std::string MegabytesText(std::int64_t bytes) {
    const float megabytes = static_cast<float>(bytes) * 0.0009765625F * 0.0009765625F;
    const double hundredths = static_cast<double>(megabytes) * 100.0;
    if (!(std::fabs(hundredths) < 0x1p53)) return fmt::format("{:.2f}", megabytes);
    const auto rounded = static_cast<std::int64_t>(std::llround(std::fabs(hundredths)));
    return fmt::format("{}{}.{:02}", megabytes < 0.0F ? "-" : "", rounded / 100, rounded % 100);
}

// A progress fraction as a whole percentage: ×100 in 32-bit float, then to the nearest integer, ties to even.
int ToPercentage(float progress) {
    const float percent = progress * 100.0F;
    if (!std::isfinite(percent)) return 0;
    return static_cast<int>(std::nearbyint(std::fmin(std::fmax(percent, -1.0e9F), 1.0e9F)));
}

std::string PercentageText(float progress) { return fmt::format("{}%", ToPercentage(progress)); }

// A widget the start sequence writes to without testing it first.
template <typename T>
T& Required(Zeltra::Handle<T>& widget, const char* name) {
    if (!widget) {
        throw InvalidOperationException(
            fmt::format("Bootstrap.{} is not assigned (or has been destroyed); the start sequence needs it.", name));
    }
    return *widget;
}

// The stateless handlers, shared by every attempt.
Async::Task<bool> AskToDownload(std::int32_t totalDownloadCount, std::int64_t totalDownloadBytes) {
    co_return co_await MessageBox::Show("提示",
                                        fmt::format("需要下载 {} 个文件，总大小 {}MB。开始下载？", totalDownloadCount,
                                                    MegabytesText(totalDownloadBytes)),
                                        "下载", "Cancel");
}

// The update's message, and beneath it the line of cause when the server could not be used.
Async::Task<> WarnPackageError(std::exception_ptr error) {
    // Built before the co_await: GCC 12 mishandles a conditional's temporaries inside one.
    std::string content = MessageOf(error);
    const std::string cause = Update::UpdateFailure::CauseOf(error);
    if (!cause.empty()) content += "\n" + cause;
    co_await MessageBox::Show("警告", std::move(content), "OK", {});
}

Async::Task<> ReportSceneLoadError(std::exception_ptr error) {
    co_await MessageBox::Show("错误", "场景加载失败: " + MessageOf(error), "重试", "Cancel");
}

}  // namespace

Zeltra::Handle<Bootstrap> Bootstrap::_instance;

// Registered here, in a file every user of the boot component links, so the hook is never left out.
const bool Bootstrap::_staticSecretKeyHook = [] {
    Zeltra::RuntimeInitialize::Register(Zeltra::RuntimeInitializeStage::AfterAssembliesLoaded,
                                        "Bootstrap.SetUpStaticSecretKey", [] { SetUpStaticSecretKey(); });
    return true;
}();

void Bootstrap::Awake() {
    const auto self = Zeltra::Handle<Bootstrap>(this);
    if (_instance && _instance != self) Zeltra::Object::DestroyImmediate(_instance);
    _instance = self;
    Zeltra::GameObject::DontDestroyOnLoad(GetGameObject());
    if (startButton) startButton->GetGameObject()->SetActive(true);
    if (downloadProgressBar) downloadProgressBar->GetGameObject()->SetActive(false);
    if (startButton) _startListener = startButton->onClick().AddListener([this] { OnStartButtonClicked(); });
}

void Bootstrap::OnDestroy() {
    // The start button may outlive this component (a newer boot component replaced it).
    if (startButton) startButton->onClick().RemoveListener(_startListener);
}

void Bootstrap::OnStartButtonClicked() {
    if (startButton) startButton->GetGameObject()->SetActive(false);
    if (downloadProgressBar) downloadProgressBar->GetGameObject()->SetActive(true);
    Initialize();
}

Async::FireAndForget Bootstrap::Initialize() {
    // The sequence outlives scene changes, and a newer boot component may destroy this one meanwhile: keep the
    // object (its settings and widget handles) in memory until the sequence ends.
    const auto keepAlive = Zeltra::Handle<Bootstrap>(this).Lock();
    std::exception_ptr error;
    try {
        co_await InitializeGame();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;
    try {
        co_await MessageBox::Show("错误", "初始化失败: " + MessageOf(error), "OK", {});
    } catch (const OperationCanceledException&) {
        // closed without an answer: the application quits all the same
    }
    Zeltra::Application::Quit(1);
}

std::string Bootstrap::HotCodeLocation() const { return CompiledFolder + hotCodeName + ".bytes"; }

std::string Bootstrap::HotCodeSignatureLocation() const { return CompiledFolder + hotCodeName + ".sig.bytes"; }

Async::Task<> Bootstrap::InitializeGame() {
    Required(versionText, "versionText").SetText("");
    while (true) {
        std::exception_ptr error;
        try {
            const bool entered = co_await RunAttempt();
            if (entered) co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) continue;  // the package update said no: start again at once
        Zeltra::Log::Error(fmt::format("初始化失败，异常: {}", FullText(error)));
        auto answer = MessageBox::Show("错误", "初始化过程中发生异常: " + MessageOf(error), "OK", "Cancel");
        const bool noDialog = answer.IsCompleted();
        co_await std::move(answer);
        if (noDialog) co_await Async::Yield();  // nothing waited for the player: let a frame run between attempts
    }
}

// One attempt of the start sequence: false when the package update was not successful.
Async::Task<bool> Bootstrap::RunAttempt() {
    IBootStages& stages = Stages();
    _offlineVersion.clear();
    _offlineNotice.clear();
    ShowStatus("正在初始化...");
    Required(downloadProgressBar, "downloadProgressBar").GetGameObject()->SetActive(false);

    stages.PackageManager().Shutdown();
    stages.PackageManager().Initialize();
    const auto package = CreateOrGetPackage(packageName);
    stages.PackageManager().SetDefaultPackage(package);

    auto update = stages.UpdatePackage(package, MakePackageInitializationCallbacks(), encryptionOption);
    const bool answeredAtOnce = update.IsCompleted();
    const bool ready = co_await std::move(update);
    if (!ready) {
        // A refusal that waited for nothing (no dialog could be shown) must not spin the attempts in one frame.
        if (answeredAtOnce) co_await Async::Yield();
        co_return false;
    }

    if (!_offlineVersion.empty()) {
        const std::string notice = _offlineNotice.empty()
                                       ? fmt::format("服务器不可用，离线启动本地版本 {}", _offlineVersion)
                                       : fmt::format("{} ({})", _offlineNotice, _offlineVersion);
        Required(updateStatusText, "updateStatusText").SetText(notice);
    }
    ShowStatus("正在加载代码...");
    co_await stages.LoadMetadataForAOTAssemblies();

    ShowStatus("正在解密资源...");
    co_await stages.SetUpDynamicSecret();

    ShowStatus("正在加载代码...");
    const auto assembly = co_await LoadGameAssembly(package);

    ShowStatus("正在加载场景...");
    auto sceneCallbacks = MakeSceneLoadCallbacks();
    Required(downloadProgressBar, "downloadProgressBar").GetGameObject()->SetActive(true);
    co_await stages.LoadHotUpdateScene(package, selectedHotScene, std::move(sceneCallbacks),
                                       Zeltra::LoadSceneMode::Single);

    co_await stages.LoadHotCode(assembly);
    _gameStarted = true;
    co_return true;
}

// The game code image, verified against the publisher's signature before the interpreter sees it.
Async::Task<std::shared_ptr<Interpreter::Assembly>> Bootstrap::LoadGameAssembly(
    std::shared_ptr<Packages::Package> package) {
    IBootStages& stages = Stages();
    const std::string imageLocation = HotCodeLocation();
    const auto image = co_await stages.LoadPackageText(package, imageLocation);
    if (!image) {
        throw FileNotFoundException(
            fmt::format("The package has no game code asset at '{}' (the boot setting hotCodeName).", imageLocation));
    }
    const std::string signatureLocation = HotCodeSignatureLocation();
    const auto signature = co_await stages.LoadPackageText(package, signatureLocation);
    if (!signature) {
        throw CryptographicException(fmt::format(
            "The package has no signature of the game code at '{}'. The game code is not loaded.", signatureLocation));
    }
    CodeSignature::Verify(*image, *signature, codeSigningPublicKey);
    co_return stages.InterpreterRuntime().LoadAssembly(*image);
}

// After a start from the recorded version every stage's text says that the game runs offline.
void Bootstrap::ShowStatus(const std::string& text) {
    Required(updateStatusText, "updateStatusText").SetText(_offlineVersion.empty() ? text : text + "（离线）");
}

PackageInitializationCallbacks Bootstrap::MakePackageInitializationCallbacks() {
    PackageInitializationCallbacks callbacks;
    callbacks.OnStatusUpdate = [this](PackageInitializationStatus status) { ShowStatus(GetStatusText(status)); };
    callbacks.OnVersionUpdate = [this](const std::string& version) {
        Required(versionText, "versionText").SetText("v" + Zeltra::Application::version() + "." + version);
    };
    callbacks.OnDownloadPrompt = &AskToDownload;
    callbacks.OnDownloadProgress = [this](const Packages::DownloadProgress& progress) {
        lastDownloadProgress = progress;
        if (updateStatusText) {
            updateStatusText->SetText(fmt::format(
                "正在下载文件 {}/{} ({}MB/{}MB)", progress.currentDownloadCount, progress.totalDownloadCount,
                MegabytesText(progress.currentDownloadBytes), MegabytesText(progress.totalDownloadBytes)));
        }
        if (downloadProgressText) downloadProgressText->SetText(PercentageText(progress.progress));
        if (downloadProgressBar) downloadProgressBar->SetValue(progress.progress);
    };
    callbacks.OnDownloadStart = [this] {
        lastDownloadProgress = {};
        Required(downloadProgressBar, "downloadProgressBar").GetGameObject()->SetActive(true);
        ShowStatus("正在下载...");
        Required(downloadProgressText, "downloadProgressText").SetText("");
        Required(downloadProgressBar, "downloadProgressBar").SetValue(0.0F);
    };
    callbacks.OnDownloadComplete = [this] {
        if (updateStatusText) updateStatusText->SetText("下载完成，正在加载...");
        if (downloadProgressText) downloadProgressText->SetText("100%");
        if (downloadProgressBar) downloadProgressBar->SetValue(1.0F);
    };
    callbacks.OnError = &WarnPackageError;
    return callbacks;
}

SceneLoadCallbacks Bootstrap::MakeSceneLoadCallbacks() {
    SceneLoadCallbacks callbacks;
    callbacks.OnStatusUpdate = [this](SceneLoadStatus status) { ShowStatus(GetSceneLoadStatusText(status)); };
    callbacks.OnProgressUpdate = [this](float progress) {
        Required(downloadProgressText, "downloadProgressText").SetText(PercentageText(progress));
        Required(downloadProgressBar, "downloadProgressBar").SetValue(progress);
    };
    callbacks.OnError = &ReportSceneLoadError;
    return callbacks;
}

}  // namespace Kelvane::Core
