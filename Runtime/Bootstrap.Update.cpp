// The package update: open the package, learn the version, update the manifest, download, record the version;
// the recorded version when the network fails.

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "Platform/Async/Delay.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/TransferException.h"
#include "Platform/Packages/FileSystemParameters.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Files/PlayerPrefs.h"
#include "Runtime/Bootstrap.h"
#include "Platform/Async/RunInBackground.h"
#include "Runtime/Encrypt/EncryptionMapping.h"
#include "Runtime/Release/ReleaseCheck.h"
#include "Runtime/Release/ReleaseStateFile.h"
#include "Runtime/Update/RequestFailure.h"
#include "Runtime/Update/UpdateFailure.h"
#include "Runtime/Update/VersionOrder.h"

namespace Kelvane::Core {

using Packages::OperationStatus;
using Update::PackageInitializationCallbacks;
using Update::PackageInitializationStatus;
using Update::TargetPlatform;

namespace {

constexpr int VersionRequestTimeout = 60;
constexpr int ManifestUpdateTimeout = 60;
// Bundle requests in flight: the boot setting streamsInFlight, at least one.
int DownloadingMaxNumber() {
    const auto boot = Bootstrap::Instance().Lock();
    return boot ? std::max(1, boot->streamsInFlight) : 64;
}
constexpr int FailedTryAgain = 3;
constexpr double PauseAfterManifestUpdate = 0.5;
constexpr std::int64_t HostedTimeSliceMilliseconds = 100;

void Report(const PackageInitializationCallbacks& callbacks, PackageInitializationStatus status) {
    if (callbacks.OnStatusUpdate) callbacks.OnStatusUpdate(status);
}

bool Succeeded(const Packages::AsyncOperation& operation) { return operation.Status() == OperationStatus::Succeeded; }

// The server answered the request (with an HTTP error status): not a failure of the network.
bool AnsweredByServer(const Packages::AsyncOperation& operation) {
    try {
        if (operation.Exception()) std::rethrow_exception(operation.Exception());
    } catch (const Net::TransferException& error) {
        return error.HttpStatus() != 0;
    } catch (...) {
    }
    return false;
}

bool IsPinMismatch(const Packages::AsyncOperation& operation) {
    try {
        if (operation.Exception()) std::rethrow_exception(operation.Exception());
    } catch (const Packages::ManifestPinMismatchException&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The failed request of the version file (or the release record) as the log records it, with the line of cause
// the player is shown.
Update::RequestFailure VersionRequestFailure(const std::string& error, const Packages::IRemoteServices& remote,
                                             const std::string& packageName, const std::string& fileName) {
    const bool offline = Zeltra::Application::internetReachability() == Zeltra::NetworkReachability::NotReachable;
    auto failure = Update::RequestFailure::Of(error, offline);
    if (failure.url.empty()) failure.url = remote.GetRemoteMainURL(fileName);
    Zeltra::Log::Warning(
        fmt::format("[Bootstrap] The version request of package '{}' failed: {}", packageName, failure.LogText()));
    return failure;
}

std::int64_t SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Why a release is refused, as the log and the player are told.
struct ReleaseRefusal {
    std::string message;
    std::string sentence;
};

ReleaseRefusal Refusal(Release::RefusalReason reason, std::string message) {
    Zeltra::Log::Warning("[Bootstrap] " + message + " The game starts from the version on this device.");
    return {std::move(message), Release::PlayerSentence(reason)};
}

}  // namespace

// How the steps of one update ended, short of an error raised inside them.
struct Bootstrap::UpdateOutcome {
    enum class Kind { Ready, Declined, Failed } kind = Kind::Failed;
    std::exception_ptr error;  // Failed: what OnError receives

    static UpdateOutcome Ready() { return {Kind::Ready, {}}; }
    static UpdateOutcome Declined() { return {Kind::Declined, {}}; }
    // Two functions rather than a default argument: GCC 12 mishandles a default argument's temporary in co_return.
    static UpdateOutcome Failed(std::string message) {
        return {Kind::Failed, std::make_exception_ptr(Exception(std::move(message)))};
    }
    // Failed after the server could not be used: `cause` is the line shown beneath the message.
    static UpdateOutcome Failed(std::string message, std::string cause) {
        return {Kind::Failed, std::make_exception_ptr(Update::UpdateFailure(std::move(message), std::move(cause)))};
    }
    // The operation's own error, with its type.
    static UpdateOutcome Failed(const Packages::AsyncOperation& operation) {
        return {Kind::Failed, operation.Exception()};
    }
};

Bootstrap::RemoteServices::RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
    : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}

std::string Bootstrap::RemoteServices::GetRemoteMainURL(const std::string& fileName) const {
    // The main root arrives without a closing slash, so it is added here: "host/Android/Main" and
    // "a.bundle" give "host/Android/Main/a.bundle".
    return _defaultHostServer + "/" + fileName;
}

std::string Bootstrap::RemoteServices::GetRemoteFallbackURL(const std::string& fileName) const {
    return _fallbackHostServer + "/" + fileName;
}

// One record per package. UpdateOnline writes it and StartFromRecordedVersion reads it, so
// changing the prefix would hide the versions already stored on devices, and they could not start
// offline until the next online update.
std::string Bootstrap::VersionKey(const std::string& packageName) { return "GAME_VERSION_" + packageName; }

Async::Task<bool> Bootstrap::UpdatePackage(std::shared_ptr<Packages::Package> package,
                                           PackageInitializationCallbacks callbacks,
                                           Encrypt::EncryptionOption encryptionOption) {
    // The lock keeps the component in memory across the awaits below, since the steps read its
    // settings after each suspension.
    const auto instance = _instance.Lock();
    if (!instance) throw InvalidOperationException("Bootstrap instance not found in the scene.");
    const bool ret = co_await instance->UpdatePackageImpl(package, std::move(callbacks), encryptionOption);
    // False covers both a failure and a declined download, and the package is destroyed in either
    // case. OnError has already been awaited by then, so it still runs while the package exists.
    if (!ret) {
        const auto destroy = Stages().PackageManager().DestroyPackageAsync(package->PackageName());
        co_await destroy->WaitForCompletion();
    }
    co_return ret;
}

Async::Task<bool> Bootstrap::UpdatePackageImpl(std::shared_ptr<Packages::Package> package,
                                               PackageInitializationCallbacks callbacks,
                                               Encrypt::EncryptionOption option) {
    std::exception_ptr error;
    UpdateOutcome outcome;
    try {
        outcome = co_await RunUpdateSteps(package, callbacks, option);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error && outcome.kind == UpdateOutcome::Kind::Failed) error = outcome.error;
    if (error) {
        if (callbacks.OnError) co_await callbacks.OnError(error);
        co_return false;
    }
    co_return outcome.kind == UpdateOutcome::Kind::Ready;
}

Async::Task<Bootstrap::UpdateOutcome> Bootstrap::RunUpdateSteps(std::shared_ptr<Packages::Package> package,
                                                                const PackageInitializationCallbacks& callbacks,
                                                                Encrypt::EncryptionOption option) {
    Report(callbacks, PackageInitializationStatus::InitializingPackage);
    const std::string mainRoot = MainRemoteRoot(defaultHostServer, package->PackageName());
    const auto remote =
        std::make_shared<RemoteServices>(mainRoot, useDefaultAsFallback ? mainRoot : fallbackHostServer);
    const auto scheme = Encrypt::EncryptionMapping::GetBundleConfig(option);

    const auto initialize = package->InitializeAsync(OpeningParameters(*package, remote, *scheme));
    co_await initialize->WaitForCompletion();
    if (!Succeeded(*initialize)) co_return UpdateOutcome::Failed(*initialize);

    const std::string versionKey = VersionKey(package->PackageName());
    Report(callbacks, PackageInitializationStatus::GettingVersion);
    // Standalone reads the built-in copy, shipped with the application: no server, no channel to verify.
    const bool fromServer = targetPlatform != TargetPlatform::Standalone;
    // The manifest this device ran last is read and checked while the server is asked which version is current:
    // mostly it is the same one, and a warm start then waits for the network only.
    if (fromServer) package->ReadManifestAhead(Zeltra::PlayerPrefs::GetString(versionKey, ""));
    if (fromServer && !releasePublicKeys.empty())
        co_return co_await UpdateVerified(package, callbacks, remote, versionKey);
    if (fromServer)
        Zeltra::Log::Warning(fmt::format(
            "[Bootstrap] No release key is configured (boot setting releasePublicKeys): the update channel of "
            "package '{}' is not verified, and any release the server names is taken.",
            package->PackageName()));
    const auto request = package->RequestPackageVersionAsync(appendTimeTicks, VersionRequestTimeout);
    co_await request->WaitForCompletion();
    if (Succeeded(*request))
        co_return co_await UpdateOnline(package, callbacks, request->PackageVersion(), versionKey, nullptr);
    const auto failure = VersionRequestFailure(request->Error(), *remote, package->PackageName(),
                                               Packages::PackageFileNames::VersionFileName(package->PackageName()));
    if (ShouldFallbackToOffline(request->Error())) {
        co_return co_await StartFromRecordedVersion(package, callbacks, request->Error(),
                                                    failure.CauseLine(package->PackageName(), "the version file"),
                                                    versionKey, "");
    }
    co_return UpdateOutcome::Failed(*request);
}

// A release the launcher verified: the manifest it names, and what the device trusts once it is updated to.
struct Bootstrap::VerifiedRelease {
    Packages::ManifestPin pin;
    Release::TrustState trusted;
    std::filesystem::path stateFile;
    // False when the device trusts this release already (a warm start writes nothing).
    bool changesState = true;
};

// Release keys are configured: the version comes from the server's signed release record, which must verify
// (Release/ReleaseCheck.h); a refused one leaves the cache and the preferences as they are and starts the
// recorded version, as a failed request does.
Async::Task<Bootstrap::UpdateOutcome> Bootstrap::UpdateVerified(std::shared_ptr<Packages::Package> package,
                                                                const PackageInitializationCallbacks& callbacks,
                                                                std::shared_ptr<const RemoteServices> remote,
                                                                std::string versionKey) {
    const std::string& name = package->PackageName();
    const auto keys = Release::ParseTrustedKeys(releasePublicKeys);
    const auto stateFile = Release::ReleaseStateFile::PathFor(Zeltra::Application::persistentDataPath(), name);
    // The request first: the state file is read while it is on the network.
    const auto request = package->RequestReleaseRecordAsync(appendTimeTicks, VersionRequestTimeout,
                                                            Release::ReleaseRecordCodec::MaxSize);
    auto readState = Async::RunInBackground([stateFile] { return Release::ReleaseStateFile::Read(stateFile); });
    const auto state = co_await readState;
    co_await request->WaitForCompletion();
    std::optional<ReleaseRefusal> refused;
    Release::ReleaseRecord record;
    std::string cause;
    if (!Succeeded(*request)) {
        const auto failure =
            VersionRequestFailure(request->Error(), *remote, name, Packages::PackageFileNames::ReleaseFileName(name));
        cause = failure.CauseLine(name, "the release record");
        if (ShouldFallbackToOffline(request->Error()) && !AnsweredByServer(*request))
            co_return co_await StartFromRecordedVersion(package, callbacks, request->Error(), cause, versionKey, "");
        refused = Refusal(Release::RefusalReason::Malformed,
                          fmt::format("Package '{}': the server's release record is refused: none could be had ({}); "
                                      "a launcher with release keys takes no unsigned release.",
                                      name, request->Error()));
    } else {
        try {
            record = Release::CheckRelease({.bytes = request->Record(),
                                            .packageName = name,
                                            .configuredKeys = keys,
                                            .state = state,
                                            .now = SecondsNow()});
        } catch (const Release::ReleaseRefusedException& e) {
            refused = Refusal(e.Reason(), e.Message());
        }
    }
    if (refused) {
        if (cause.empty()) cause = refused->sentence;
        co_return co_await StartFromRecordedVersion(package, callbacks, refused->message, cause, versionKey,
                                                    refused->sentence);
    }
    auto verified = std::make_shared<VerifiedRelease>(
        VerifiedRelease{.pin = {.sha256 = record.manifestSha256, .size = record.manifestSize},
                        .trusted = Release::Trusting(state, record),
                        .stateFile = stateFile,
                        .changesState = Release::Trusting(state, record) != state});
    co_return co_await UpdateOnline(package, callbacks, record.version, versionKey, std::move(verified));
}

// The server named the version: its manifest, the download (asked first), and the version recorded.
Async::Task<Bootstrap::UpdateOutcome> Bootstrap::UpdateOnline(std::shared_ptr<Packages::Package> package,
                                                              const PackageInitializationCallbacks& callbacks,
                                                              std::string version, std::string versionKey,
                                                              std::shared_ptr<const VerifiedRelease> verified) {
    const std::string recorded = Zeltra::PlayerPrefs::GetString(versionKey, "");
    if (!recorded.empty() && Update::IsOlderVersion(version, recorded)) {
        Zeltra::Log::Warning(fmt::format("[Bootstrap] The server names version {} of package '{}', older than the "
                                         "version {} this device runs: the game goes back to {}.",
                                         version, package->PackageName(), recorded, version));
    }
    if (callbacks.OnVersionUpdate) callbacks.OnVersionUpdate(version);
    Report(callbacks, PackageInitializationStatus::UpdatingManifest);
    const auto manifest = verified ? package->UpdatePinnedManifestAsync(version, ManifestUpdateTimeout, verified->pin)
                                   : package->UpdatePackageManifestAsync(version, ManifestUpdateTimeout);
    co_await manifest->WaitForCompletion();
    if (!Succeeded(*manifest)) {
        if (!IsPinMismatch(*manifest)) co_return UpdateOutcome::Failed(*manifest);
        const auto refused = Refusal(Release::RefusalReason::ManifestMismatch, manifest->Error());
        co_return co_await StartFromRecordedVersion(package, callbacks, refused.message, refused.sentence, versionKey,
                                                    refused.sentence);
    }
    // The look at the device's bundles runs off the main thread during the pause: it holds no frame, and the
    // check after the pause finds it done.
    auto create = package->CreateDownloaderAsync(DownloadingMaxNumber(), FailedTryAgain);
    co_await Async::Delay(PauseAfterManifestUpdate);

    Report(callbacks, PackageInitializationStatus::CheckingUpdate);
    const auto downloader = co_await std::move(create);
    if (downloader->TotalDownloadCount() != 0) {
        if (callbacks.OnDownloadPrompt) {
            const bool accepted =
                co_await callbacks.OnDownloadPrompt(downloader->TotalDownloadCount(), downloader->TotalDownloadBytes());
            if (!accepted) co_return UpdateOutcome::Declined();
        }
        Report(callbacks, PackageInitializationStatus::DownloadingResources);
        // No frame is waited for around the download: the texts set here show in the next rendered frame anyway.
        if (callbacks.OnDownloadStart) callbacks.OnDownloadStart();
        downloader->AddProgressCallback(callbacks.OnDownloadProgress);
        downloader->BeginDownload();
        co_await downloader->WaitForCompletion();
        if (!Succeeded(*downloader)) co_return UpdateOutcome::Failed(*downloader);
        if (callbacks.OnDownloadComplete) callbacks.OnDownloadComplete();
    }

    if (verified && verified->changesState) {
        // The newest trusted release first: a version recorded without it could be rolled back.
        auto remember = Async::RunInBackground(
            [verified] { Release::ReleaseStateFile::Write(verified->stateFile, verified->trusted); });
        co_await remember;
    }
    // On disk before the next stage, without holding a frame; a start of the version recorded already writes nothing.
    if (Zeltra::PlayerPrefs::GetString(versionKey, "") != version) {
        Zeltra::PlayerPrefs::SetString(versionKey, version);
        co_await Zeltra::PlayerPrefs::SaveAsync();
    }
    Report(callbacks, PackageInitializationStatus::Completed);
    co_return UpdateOutcome::Ready();
}

// Weak network: the version of the last online update, when its manifest and every file are still on the device.
Async::Task<Bootstrap::UpdateOutcome> Bootstrap::StartFromRecordedVersion(
    std::shared_ptr<Packages::Package> package, const PackageInitializationCallbacks& callbacks,
    std::string requestError, std::string cause, std::string versionKey, std::string notice) {
    const std::string version = Zeltra::PlayerPrefs::GetString(versionKey, "");
    if (version.empty()) co_return UpdateOutcome::Failed("没有找到本地资源版本记录，需要联网更新资源！", cause);

    const auto manifest = package->UpdatePackageManifestAsync(version, ManifestUpdateTimeout);
    co_await manifest->WaitForCompletion();
    if (!Succeeded(*manifest)) {
        co_return UpdateOutcome::Failed("加载本地资源清单失败，需要联网更新资源！ " + manifest->Error(), cause);
    }

    Report(callbacks, PackageInitializationStatus::CheckingUpdate);
    auto create = package->CreateDownloaderAsync(DownloadingMaxNumber(), FailedTryAgain);
    const auto downloader = co_await std::move(create);
    if (downloader->TotalDownloadCount() >= 1)
        co_return UpdateOutcome::Failed("本地资源不完整，需要联网更新资源！", cause);
    Report(callbacks, PackageInitializationStatus::Completed);
    Zeltra::Log::Warning("[Bootstrap] 远端资源版本获取失败 (" + requestError + ")，已使用本地缓存清单版本 " + version +
                         " 在弱联网模式下启动游戏。");
    _offlineVersion = version;
    _offlineNotice = std::move(notice);
    co_return UpdateOutcome::Ready();
}

// The file systems the package is opened with, by target platform.
Packages::InitializeParameters Bootstrap::OpeningParameters(const Packages::Package& package,
                                                            std::shared_ptr<const Packages::IRemoteServices> remote,
                                                            Encrypt::IBundleEncryptionConfig& scheme) const {
    using Packages::FileSystemParameters;
    const std::shared_ptr<const Packages::IDecryptionServices> decryption = scheme.Decryption();
    // The manifest services must be added to each file system created below, separately from the
    // bundle decryption that is passed in at creation.
    const std::shared_ptr<const Packages::IManifestRestoreServices> manifestServices =
        scheme.ManifestEncryptionConfig()->Decryption();
    switch (targetPlatform) {
        case TargetPlatform::Regular: {
            auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(std::move(remote), decryption);
            cache.AddParameter(FileSystemParameters::ManifestServices, manifestServices);
            cache.AddParameter(FileSystemParameters::InstallClearModeName, Packages::InstallClearMode::ClearNothing);
            // Starts without a built-in file system, so a package that fails the name test below
            // has only the cache, filled from the remote services.
            Packages::OnlinePlayModeParameters online{std::move(cache), std::nullopt};
            // Compares the package being opened with the one configured on this component: only
            // that one also gets the built-in file system.
            if (package.PackageName() == packageName) {
                online.builtinFileSystemParameters =
                    FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(decryption);
                // The built-in file system may be absent. Here the package can still be opened
                // with its cache, whereas the Standalone case has no other source and throws.
                if (online.builtinFileSystemParameters) {
                    online.builtinFileSystemParameters->AddParameter(FileSystemParameters::ManifestServices,
                                                                     manifestServices);
                    online.builtinFileSystemParameters->AddParameter(FileSystemParameters::CopyBuiltinPackageManifest,
                                                                     true);
                }
            }
            return online;
        }
        // Offline mode: the remote services are not used, and the built-in file system is the only
        // one passed on.
        case TargetPlatform::Standalone: {
            auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(decryption);
            if (!builtin) {
                throw InvalidOperationException(fmt::format(
                    "The package manager has no built-in file system for package '{}'.", package.PackageName()));
            }
            builtin->AddParameter(FileSystemParameters::ManifestServices, manifestServices);
            return Packages::OfflinePlayModeParameters{std::move(*builtin)};
        }
        case TargetPlatform::WeChat:
        case TargetPlatform::Douyin:
        case TargetPlatform::Alipay:
        case TargetPlatform::TapTap:
            Stages().PackageManager().SetOperationTimeSlice(HostedTimeSliceMilliseconds);
            throw InvalidOperationException(fmt::format("为包平台 {0} 创建初始化参数失败（当前构建目标平台: {1}）",
                                                        Update::ToString(targetPlatform),
                                                        Zeltra::PlatformName(Zeltra::Application::platform())));
    }
    // Reached by a target platform value that none of the cases names. UpdatePackageImpl catches
    // the exception and hands it to OnError.
    throw NotSupportedException(fmt::format("目标平台 {0} 目前不受支持。", Update::ToString(targetPlatform)));
}

Async::Task<bool> Bootstrap::DeletePackageCache(std::shared_ptr<Packages::Package> package,
                                                std::function<Async::Task<>(std::exception_ptr)> onError) {
    const auto clear = package->ClearCacheFilesAsync(Packages::ClearCacheMode::AllBundleFiles);
    co_await clear->WaitForCompletion();
    if (Succeeded(*clear)) co_return true;
    if (onError) co_await onError(clear->Exception());
    co_return false;
}

}  // namespace Kelvane::Core
