#include "Platform/Packages/Internal/ResourcePackage.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Async/ForEachIndex.h"
#include "Platform/Async/RunInBackground.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Net/TransferException.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Platform/Packages/Internal/BundleAccess.h"
#include "Platform/Packages/Internal/BundleDownload.h"
#include "Platform/Packages/Internal/DeltaPreparation.h"
#include "Platform/Packages/Internal/RemoteFetch.h"
#include "Platform/Packages/Internal/SceneLoad.h"
#include "Platform/Packages/Internal/TextAssetHandle.h"
#include "Platform/Packages/Internal/WorkJob.h"
#include "Platform/Packages/Manifest/ManifestCodec.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Engine/Application.h"

namespace Kelvane::Packages::Internal {

namespace {

// Keeps the handle's own type, so a refusing method can fail and return it in one expression.
// LoadSceneAsync names SceneHandle explicitly, since its handle is of a local class.
template <class Operation = AsyncOperation>
std::shared_ptr<Operation> Failed(std::shared_ptr<Operation> operation, std::string error) {
    operation->Fail(std::move(error));
    return operation;
}

std::string RequireVersion(const std::string& packageName, std::string version) {
    if (!PackageFileNames::IsSafeName(version))
        // Shown cut short: a misconfigured server may answer with a whole page in place of a version.
        throw InvalidOperationException(
            fmt::format("Package '{}': '{}' is not a usable version (letters, digits, '.', '_' and '-').", packageName,
                        ShownInMessage(version, 64, 0)));
    return version;
}

struct ManifestSearch {
    std::string packageName;
    std::string version;
    std::shared_ptr<PackageFileSystem> cache;
    std::shared_ptr<PackageFileSystem> builtin;
    std::shared_ptr<const IRemoteFileSource> source;
    bool copyBuiltin = false;
    int timeoutSeconds = 60;
    std::shared_ptr<RemoteCancellation> cancellation;
    // A verified release's manifest file: no other is taken from any source.
    std::optional<ManifestPin> pin;
};

// Raises ManifestPinMismatchException unless a stored file of `size` bytes with `sha256` is the pinned file.
void RequirePinned(const ManifestSearch& search, std::int64_t size, const std::string& sha256,
                   const std::string& where) {
    if (!search.pin || (size == search.pin->size && sha256 == search.pin->sha256)) return;
    throw ManifestPinMismatchException(fmt::format(
        "Package '{}': the manifest of version '{}' in {} is not the one its release names ({} bytes with SHA-256 "
        "{}, where the release names {} bytes with SHA-256 {})",
        search.packageName, search.version, where, size, sha256, search.pin->size, search.pin->sha256));
}

void RequirePinned(const ManifestSearch& search, std::span<const std::uint8_t> stored, const std::string& where) {
    if (search.pin) RequirePinned(search, static_cast<std::int64_t>(stored.size()), Net::Sha256::Hex(stored), where);
}

// The file system's manifest of the version when it is the pinned file; nothing when it has none.
std::optional<PackageManifest> PinnedFromDevice(const ManifestSearch& search, const PackageFileSystem& files) {
    if (!files.HasManifest(search.version)) return std::nullopt;
    const auto path = files.PathOf(PackageFileNames::ManifestFileName(search.packageName, search.version));
    auto stored = Zeltra::ReadAll(path);
    RequirePinned(search, stored, files.Describe());
    return ManifestFile::Restore(std::move(stored), files.ManifestRestore(), search.packageName, path.string(),
                                 search.version);
}

// The cached manifest; a refused one is deleted so the next sources can replace it.
std::optional<PackageManifest> FromCache(const ManifestSearch& search, std::string& refused) {
    if (!search.cache) return std::nullopt;
    try {
        if (search.pin) return PinnedFromDevice(search, *search.cache);
        return search.cache->ReadManifest(search.version);
    } catch (const ManifestFormatException& error) {
        refused = error.Message();
        std::error_code ignored;
        std::filesystem::remove(
            search.cache->PathOf(PackageFileNames::ManifestFileName(search.packageName, search.version)), ignored);
        return std::nullopt;
    }
}

std::optional<PackageManifest> FromBuiltin(const ManifestSearch& search) {
    if (!search.builtin || !search.builtin->HasManifest(search.version)) return std::nullopt;
    const auto fileName = PackageFileNames::ManifestFileName(search.packageName, search.version);
    auto stored = Zeltra::ReadAll(search.builtin->PathOf(fileName));
    RequirePinned(search, stored, search.builtin->Describe());
    auto manifest = ManifestFile::Restore(stored, search.builtin->ManifestRestore(), search.packageName,
                                          search.builtin->PathOf(fileName).string(), search.version);
    if (search.copyBuiltin && search.cache) search.cache->StoreManifestFile(search.version, stored);
    return manifest;
}

// A manifest made ready to use: its locations indexed, and `alongside` (storing the manifest) done beside that on
// the executor. The cached bundles it names are checked by the downloader's look (MissingBundles), which a start runs
// during its pause, and each one again before it is first loaded.
std::shared_ptr<const ManifestIndex> Activated(PackageManifest manifest, const std::function<void()>& alongside = {}) {
    if (!alongside) return std::make_shared<const ManifestIndex>(std::move(manifest));
    std::shared_ptr<const ManifestIndex> index;
    Async::ForEachIndex(Async::Executor::Shared(), 2, 1, [&](std::size_t task) {
        if (task == 0) {
            index = std::make_shared<const ManifestIndex>(std::move(manifest));
        } else {
            alongside();
        }
    });
    return index;
}

// The same for a manifest read ahead: beside the index, the executor's other threads check the cached bundles it
// names (size, CRC-32; a damaged one is deleted) until `enough` is set. The read ahead runs while the start's request
// is on the network, so over a real link the check is done by the time the downloader looks; what is left, the
// downloader's look checks (in a start's pause).
std::shared_ptr<const ManifestIndex> ActivatedAhead(const ManifestSearch& search, PackageManifest manifest,
                                                    const std::atomic<bool>& enough) {
    std::vector<ManifestBundle> cached;  // the index takes the manifest meanwhile
    const auto cacheNames = search.cache->FileNames();
    const auto builtinNames = search.builtin ? search.builtin->FileNames() : std::unordered_set<std::string>{};
    for (const auto& bundle : manifest.bundles)
        if (cacheNames.contains(bundle.fileName)) cached.push_back(bundle);
    std::shared_ptr<const ManifestIndex> index;
    auto& executor = Async::Executor::Shared();
    Async::ForEachIndex(executor, 1 + cached.size(), executor.MaxThreads() - 1, [&](std::size_t task) {
        if (task == 0) {
            index = std::make_shared<const ManifestIndex>(std::move(manifest));
            return;
        }
        const auto& bundle = cached[task - 1];
        if (enough.load(std::memory_order_relaxed)) return;
        if (builtinNames.contains(bundle.fileName) && search.builtin->HasBundle(bundle)) return;
        search.cache->VerifyBundle(bundle);
    });
    return index;
}

OnDevice FromDevice(const ManifestSearch& search) {
    OnDevice found;
    auto manifest = FromCache(search, found.refused);
    if (!manifest) manifest = FromBuiltin(search);
    if (manifest) found.active = Activated(std::move(*manifest));
    return found;
}

// File work: the cached manifest of a version read ahead of its search (ReadManifestAhead), made ready to use, with
// the size and hash of its file for a pin that is known only later. `done` is false when the read failed: the
// search then reads again and reports what it finds.
ReadAhead ReadCachedAhead(const ManifestSearch& search, const std::atomic<bool>& enough) {
    ReadAhead read;
    try {
        if (search.cache && search.cache->HasManifest(search.version)) {
            const auto path =
                search.cache->PathOf(PackageFileNames::ManifestFileName(search.packageName, search.version));
            auto stored = Zeltra::ReadAll(path);
            read.stored = ReadAhead::File{static_cast<std::int64_t>(stored.size()), Net::Sha256::Hex(stored)};
            std::optional<PackageManifest> manifest;
            try {
                manifest = ManifestFile::Restore(std::move(stored), search.cache->ManifestRestore(), search.packageName,
                                                 path.string(), search.version);
            } catch (const ManifestFormatException& error) {
                read.found.refused = error.Message();
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
            if (manifest) read.found.active = ActivatedAhead(search, std::move(*manifest), enough);
        }
        read.done = true;
    } catch (const std::exception&) {
        read = {};
    }
    return read;
}

// File work: the manifest the server sent, checked, then kept in the cache.
std::shared_ptr<const ManifestIndex> FromServer(const ManifestSearch& search, const std::vector<std::uint8_t>& stored) {
    const auto fileName = PackageFileNames::ManifestFileName(search.packageName, search.version);
    auto manifest = ManifestFile::Restore(stored, search.cache->ManifestRestore(), search.packageName,
                                          "server:" + fileName, search.version);
    return Activated(std::move(manifest), [&] { search.cache->StoreManifestFile(search.version, stored); });
}

// File work: the pinned manifest the server sent, already stored in the cache under its name (its size and hash
// are the release's); removed again when it does not restore.
std::shared_ptr<const ManifestIndex> FromPinnedDownload(const ManifestSearch& search) {
    const auto path = search.cache->PathOf(PackageFileNames::ManifestFileName(search.packageName, search.version));
    try {
        auto manifest = ManifestFile::Restore(Zeltra::ReadAll(path), search.cache->ManifestRestore(),
                                              search.packageName, path.string(), search.version);
        return Activated(std::move(manifest));
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

// The pinned manifest from the server into the cache; no more than its size is read.
Async::Task<> DownloadPinned(const ManifestSearch& search) {
    const auto fileName = PackageFileNames::ManifestFileName(search.packageName, search.version);
    std::exception_ptr failure;
    try {
        if (!search.cache) throw IOException("the package is opened offline");
        auto download =
            DownloadPackageFile(search.source, search.cache->Remote(), search.packageName, fileName,
                                search.cache->PathOf(fileName), static_cast<std::uint64_t>(search.pin->size),
                                search.pin->sha256, search.timeoutSeconds, search.cancellation);
        co_await download;
        co_return;
    } catch (const Net::TransferException& error) {
        if (error.Kind() == Net::TransferErrorKind::SizeMismatch ||
            error.Kind() == Net::TransferErrorKind::HashMismatch)
            throw ManifestPinMismatchException(
                fmt::format("Package '{}': the server's manifest of version '{}' is not the one its release names: {}",
                            search.packageName, search.version, error.Message()));
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    Net::RethrowWithMessage(failure, fmt::format("Package '{}': no manifest of version '{}' is on the device and the "
                                                 "server could not be asked: {}",
                                                 search.packageName, search.version, MessageOf(failure)));
}

Async::Task<std::vector<std::uint8_t>> AskServer(const ManifestSearch& search, const std::string& refused) {
    std::exception_ptr failure;
    try {
        if (!search.cache) throw IOException("the package is opened offline");
        auto fetch = FetchPackageFile(search.source, search.cache->Remote(), search.packageName,
                                      PackageFileNames::ManifestFileName(search.packageName, search.version),
                                      search.timeoutSeconds, search.cancellation);
        co_return co_await fetch;
    } catch (...) {
        failure = std::current_exception();
    }
    Net::RethrowWithMessage(
        failure,
        fmt::format("Package '{}': no manifest of version '{}' is on the device{} and the server could not "
                    "be asked: {}",
                    search.packageName, search.version,
                    refused.empty() ? "" : " (the cached one was refused: " + refused + ")", MessageOf(failure)));
}

// The device's manifest: the cache's read ahead when there is such a read, else a lookup now.
Async::Task<OnDevice> SearchDevice(ManifestSearch search, std::optional<Async::Task<ReadAhead>> ahead) {
    if (ahead) {
        auto read = co_await *ahead;
        if (read.done) {
            if (read.stored) RequirePinned(search, read.stored->size, read.stored->sha256, search.cache->Describe());
            if (read.found.active) co_return std::move(read.found);
            auto builtin = Async::RunInBackground([search, refused = std::move(read.found.refused)] {
                OnDevice found{.active = nullptr, .refused = refused};
                if (auto manifest = FromBuiltin(search)) found.active = Activated(std::move(*manifest));
                return found;
            });
            co_return co_await builtin;
        }
    }
    auto lookup = Async::RunInBackground([search] { return FromDevice(search); });
    co_return co_await lookup;
}

// The cache, then the built-in copy, then the server. (Each task is made before it is awaited: GCC 12 mishandles
// a temporary lambda in an awaited expression.)
Async::Task<std::shared_ptr<const ManifestIndex>> SearchManifest(ManifestSearch search,
                                                                 std::optional<Async::Task<ReadAhead>> ahead) {
    auto onDevice = SearchDevice(search, std::move(ahead));
    auto found = co_await onDevice;
    if (found.active) co_return found.active;
    if (search.pin) {
        auto download = DownloadPinned(search);
        co_await download;
        auto restore = Async::RunInBackground([search] { return FromPinnedDownload(search); });
        co_return co_await restore;
    }
    auto fetch = AskServer(search, found.refused);
    auto stored = co_await fetch;
    auto store = Async::RunInBackground([search, stored = std::move(stored)] { return FromServer(search, stored); });
    co_return co_await store;
}

struct ActiveManifest {
    std::shared_ptr<const ManifestIndex> manifest;
    BundleDownload::DeltaPlans deltas;
};

// The manifest, then what a download of the chunked bundles it names will fetch.
Async::Task<ActiveManifest> SearchAndPlan(ManifestSearch search, std::optional<Async::Task<ReadAhead>> ahead) {
    auto find = SearchManifest(search, std::move(ahead));
    auto manifest = co_await find;
    auto prepare = PrepareDeltas({.packageName = search.packageName,
                                  .manifest = manifest,
                                  .cache = search.cache,
                                  .builtin = search.builtin,
                                  .source = search.source,
                                  .timeoutSeconds = search.timeoutSeconds,
                                  .cancellation = search.cancellation});
    auto deltas = co_await prepare;
    co_return ActiveManifest{std::move(manifest), std::move(deltas)};
}

// The version text the server names, or the built-in copy's when the package is opened offline.
Async::Task<std::string> VersionFromServer(std::shared_ptr<const IRemoteFileSource> source,
                                           std::shared_ptr<PackageFileSystem> cache, std::string name,
                                           std::optional<std::chrono::seconds> timeTicksStep, int timeoutSeconds,
                                           std::shared_ptr<RemoteCancellation> cancellation) {
    auto fetch = FetchPackageFile(std::move(source), cache->Remote(), name, PackageFileNames::VersionFileName(name),
                                  timeoutSeconds, std::move(cancellation), timeTicksStep);
    const auto bytes = co_await fetch;
    co_return std::string(bytes.begin(), bytes.end());
}

std::string BuiltinVersion(const PackageFileSystem& builtin, const std::string& name) {
    auto version = builtin.ReadVersionFile();
    if (!version)
        throw FileNotFoundException(fmt::format("Package '{}': {} has no version file '{}'.", name, builtin.Describe(),
                                                PackageFileNames::VersionFileName(name)));
    return *version;
}

}  // namespace

ResourcePackage::ResourcePackage(std::string name, const PackageManagerSettings& settings)
    : _name(std::move(name)), _settings(settings) {}

void ResourcePackage::Queue(std::shared_ptr<PackageJob> job) {
    // A retired package is advanced no more: its jobs end at once (and stay until their workers return).
    if (!_retired.empty()) job->Cancel(_retired);
    _jobs.push_back(std::move(job));
}

std::shared_ptr<PackageFileSystem> ResourcePackage::MakeFileSystem(const FileSystemParameters& parameters) const {
    // The package name is added to a default root only. With a cache root "cache", the package
    // "Base" lives in "cache/Base", while an explicit root "data" is used as "data", so packages
    // given the same explicit root share that directory.
    const auto& defaultRoot = parameters.kind == FileSystemKind::Cache ? _settings.cacheRoot : _settings.builtinRoot;
    const std::filesystem::path root =
        parameters.rootDirectory.empty() ? defaultRoot / _name : std::filesystem::path(parameters.rootDirectory);
    return std::make_shared<PackageFileSystem>(_name, root, parameters);
}

// The phase is tested first, so a package still initializing gets that reason and not the missing
// manifest. Operations that need only the file systems pass false.
std::string ResourcePackage::NotReady(bool needsManifest) const {
    if (_phase != Phase::Ready) return fmt::format("Package '{}' is not initialized; initialize it first.", _name);
    if (needsManifest && !_active)
        return fmt::format("Package '{}' has no active manifest; update the package manifest first.", _name);
    return {};
}

std::shared_ptr<AsyncOperation> ResourcePackage::InitializeAsync(InitializeParameters parameters) {
    auto operation = std::make_shared<AsyncOperation>();
    if (_phase != Phase::New) return Failed(operation, fmt::format("Package '{}' is already initialized.", _name));
    if (const auto* online = std::get_if<OnlinePlayModeParameters>(&parameters)) {
        if (online->cacheFileSystemParameters.kind != FileSystemKind::Cache)
            return Failed(operation,
                          fmt::format("Package '{}': online mode needs cache file system parameters.", _name));
        _cache = MakeFileSystem(online->cacheFileSystemParameters);
        if (online->builtinFileSystemParameters) {
            _builtin = MakeFileSystem(*online->builtinFileSystemParameters);
            _copyBuiltinManifest = online->builtinFileSystemParameters->CopyBuiltinManifest();
        }
    } else {
        const auto& offline = std::get<OfflinePlayModeParameters>(parameters);
        if (offline.builtinFileSystemParameters.kind != FileSystemKind::Builtin)
            return Failed(operation,
                          fmt::format("Package '{}': offline mode needs built-in file system parameters.", _name));
        _builtin = MakeFileSystem(offline.builtinFileSystemParameters);
    }
    _phase = Phase::Initializing;
    InstallClearMode clearMode = InstallClearMode::ClearNothing;
    if (const auto* online = std::get_if<OnlinePlayModeParameters>(&parameters))
        clearMode = online->cacheFileSystemParameters.InstallClearMode();
    // A failed opening leaves the package new, so it can be initialized again.
    Queue(MakeWorkJob<std::string>(
        operation,
        [cache = _cache, clearMode, applicationVersion = Zeltra::Application::version()] {
            try {
                if (cache) cache->Open(clearMode, applicationVersion);
                return std::string();
            } catch (const std::exception& error) {
                return MessageOf(error);
            }
        },
        [this, operation](std::string error) {
            if (error.empty()) {
                _phase = Phase::Ready;
                operation->Succeed();
                return;
            }
            _phase = Phase::New;
            _cache.reset();
            _builtin.reset();
            operation->Fail(std::move(error));
        }));
    return operation;
}

std::shared_ptr<RequestVersionOperation> ResourcePackage::RequestPackageVersionAsync(bool appendTimeTicks,
                                                                                     int timeoutSeconds) {
    auto operation = std::make_shared<RequestVersionOperation>();
    if (auto reason = NotReady(false); !reason.empty()) return Failed(operation, std::move(reason));
    auto cancellation = std::make_shared<RemoteCancellation>();
    const auto timeTicksStep = appendTimeTicks ? std::optional(_settings.versionFreshnessStep) : std::nullopt;
    auto work =
        _cache ? VersionFromServer(_settings.remoteSource, _cache, _name, timeTicksStep, timeoutSeconds, cancellation)
               : Async::RunInBackground([builtin = _builtin, name = _name] { return BuiltinVersion(*builtin, name); });
    Queue(MakeWorkJob<std::string>(
        operation, std::move(work),
        [operation, name = _name](std::string text) {
            operation->SucceedWith(RequireVersion(name, PackageFileNames::VersionInText(text)));
        },
        std::move(cancellation)));
    return operation;
}

std::shared_ptr<RequestReleaseOperation> ResourcePackage::RequestReleaseRecordAsync(bool appendTimeTicks,
                                                                                    int timeoutSeconds,
                                                                                    std::size_t maxBytes) {
    auto operation = std::make_shared<RequestReleaseOperation>();
    if (auto reason = NotReady(false); !reason.empty()) return Failed(operation, std::move(reason));
    if (!_cache) return Failed(operation, fmt::format("Package '{}' is opened offline and has no server.", _name));
    auto cancellation = std::make_shared<RemoteCancellation>();
    const auto timeTicksStep = appendTimeTicks ? std::optional(_settings.versionFreshnessStep) : std::nullopt;
    auto work = FetchPackageFile(_settings.remoteSource, _cache->Remote(), _name,
                                 PackageFileNames::ReleaseFileName(_name), timeoutSeconds, cancellation, timeTicksStep);
    Queue(MakeWorkJob<std::vector<std::uint8_t>>(
        operation, std::move(work),
        [operation, name = _name, maxBytes](std::vector<std::uint8_t> record) {
            if (record.size() > maxBytes)
                return operation->Fail(fmt::format("Package '{}': the server's release record '{}' is {} bytes, "
                                                   "larger than a release record can be ({} bytes).",
                                                   name, PackageFileNames::ReleaseFileName(name), record.size(),
                                                   maxBytes));
            operation->SucceedWith(std::move(record));
        },
        std::move(cancellation)));
    return operation;
}

void ResourcePackage::ReadManifestAhead(std::string version) {
    if (NotReady(false).empty() && _cache && PackageFileNames::IsSafeName(version)) {
        ManifestSearch search;
        search.packageName = _name;
        search.version = version;
        search.cache = _cache;
        search.builtin = _builtin;
        auto enough = std::make_shared<std::atomic<bool>>(false);
        auto read = Async::RunInBackground([search, enough] { return ReadCachedAhead(search, *enough); });
        _readAhead.emplace(PendingReadAhead{std::move(version), std::move(read), std::move(enough)});
    }
}

std::shared_ptr<AsyncOperation> ResourcePackage::UpdatePackageManifestAsync(std::string version, int timeoutSeconds) {
    return UpdateManifest(std::move(version), timeoutSeconds, std::nullopt);
}

std::shared_ptr<AsyncOperation> ResourcePackage::UpdatePinnedManifestAsync(std::string version, int timeoutSeconds,
                                                                           const ManifestPin& pin) {
    return UpdateManifest(std::move(version), timeoutSeconds, pin);
}

std::shared_ptr<AsyncOperation> ResourcePackage::UpdateManifest(std::string version, int timeoutSeconds,
                                                                std::optional<ManifestPin> pin) {
    auto operation = std::make_shared<AsyncOperation>();
    if (auto reason = NotReady(false); !reason.empty()) return Failed(operation, std::move(reason));
    try {
        version = RequireVersion(_name, std::move(version));
    } catch (const Exception& error) {
        return Failed(operation, error.Message());
    }
    ManifestSearch search{.packageName = _name,
                          .version = version,
                          .cache = _cache,
                          .builtin = _builtin,
                          .source = _settings.remoteSource,
                          .copyBuiltin = _copyBuiltinManifest,
                          .timeoutSeconds = timeoutSeconds,
                          .cancellation = std::make_shared<RemoteCancellation>(),
                          .pin = std::move(pin)};
    auto cancellation = search.cancellation;
    std::optional<Async::Task<ReadAhead>> ahead;
    if (_readAhead) *_readAhead->enough = true;
    if (_readAhead && _readAhead->version == version) ahead.emplace(std::move(_readAhead->read));
    _readAhead.reset();
    Queue(MakeWorkJob<ActiveManifest>(
        operation, SearchAndPlan(std::move(search), std::move(ahead)),
        [this, operation](ActiveManifest active) {
            _active = std::move(active.manifest);
            _deltas = std::move(active.deltas);
            operation->Succeed();
        },
        std::move(cancellation)));
    return operation;
}

std::shared_ptr<Downloader> ResourcePackage::CreateDownloader(int downloadingMaxNumber, int failedTryAgain) {
    if (auto reason = NotReady(true); !reason.empty()) throw InvalidOperationException(reason);
    return MakeDownloader(MissingBundles(_builtin, _cache, _active->Manifest().bundles, BundleCheck::Contents), _deltas,
                          downloadingMaxNumber, failedTryAgain);
}

// The file systems are thread-safe: the executor lists and checks them while the frames go on. The manifest and
// its delta plans are those active at the call, kept by the coroutine.
Async::Task<std::shared_ptr<Downloader>> ResourcePackage::CreateDownloaderAsync(int downloadingMaxNumber,
                                                                                int failedTryAgain) {
    if (auto reason = NotReady(true); !reason.empty()) throw InvalidOperationException(reason);
    const auto self = shared_from_this();
    const auto deltas = _deltas;
    auto look = Async::RunInBackground([builtin = _builtin, cache = _cache, active = _active] {
        return MissingBundles(builtin, cache, active->Manifest().bundles, BundleCheck::Contents);
    });
    auto missing = co_await std::move(look);
    co_return MakeDownloader(std::move(missing), deltas, downloadingMaxNumber, failedTryAgain);
}

std::shared_ptr<Downloader> ResourcePackage::MakeDownloader(std::vector<ManifestBundle> missing,
                                                            const BundleDownload::DeltaPlans& plans,
                                                            int downloadingMaxNumber, int failedTryAgain) {
    BundleDownload::DeltaPlans deltas;
    for (const auto& bundle : missing)
        if (const auto delta = plans.find(bundle.fileName); delta != plans.end()) deltas.insert(*delta);
    return std::make_shared<BundleDownload>(
        _name, std::move(missing), _cache, _settings.remoteSource,
        BundleDownload::Limits{.maxConcurrent = downloadingMaxNumber,
                               .retries = failedTryAgain,
                               .freeSpace = _settings.freeSpace,
                               .retryPause = _settings.retryPause},
        [package = weak_from_this(), name = _name](std::shared_ptr<PackageJob> job) {
            if (const auto owner = package.lock()) {
                owner->Queue(std::move(job));
            } else {
                job->Cancel(fmt::format("Package '{}' was destroyed.", name));
            }
        },
        std::move(deltas));
}

std::shared_ptr<AsyncOperation> ResourcePackage::ClearCacheFilesAsync(ClearCacheMode mode) {
    auto operation = std::make_shared<AsyncOperation>();
    if (auto reason = NotReady(false); !reason.empty()) return Failed(operation, std::move(reason));
    if (!_cache) return Failed(operation, fmt::format("Package '{}' is opened offline and has no cache.", _name));
    // The worker shares the index of the manifest active now, so the pointer it passes on stays
    // valid even if another manifest becomes active meanwhile. Without an active manifest it
    // passes null.
    Queue(MakeWorkJob<Nothing>(
        operation,
        [cache = _cache, active = _active, mode] {
            cache->ClearBundles(mode, active ? &active->Manifest() : nullptr);
            return Nothing{};
        },
        [operation](Nothing) { operation->Succeed(); }));
    return operation;
}

// Answers from the manifest alone: false while none is active, and true even if the asset's bundle
// has yet to be downloaded.
bool ResourcePackage::IsLocationKnown(const std::string& location) const {
    return _active && _active->FindAsset(location) != nullptr;
}

// Returns null exactly when it has failed `operation`, so callers just return their handle. The
// asset belongs to the active manifest; callers use it within their own call and pass copies, not
// this pointer, to their jobs.
const ManifestAsset* ResourcePackage::FindForLoad(const std::string& location, AssetKind kind,
                                                  AsyncOperation& operation) const {
    if (auto reason = NotReady(true); !reason.empty()) {
        operation.Fail(std::move(reason));
        return nullptr;
    }
    const auto* asset = _active->FindAsset(location);
    const auto& version = _active->Manifest().packageVersion;
    if (asset == nullptr) {
        operation.Fail(fmt::format("Package '{}' has no asset at '{}' (version '{}').", _name, location, version));
    } else if (asset->kind != kind) {
        operation.Fail(fmt::format("Package '{}': '{}' is a {}, not a {}.", _name, location,
                                   asset->kind == AssetKind::Scene ? "scene" : "text asset",
                                   kind == AssetKind::Scene ? "scene" : "text asset"));
        // Cleared so that a wrong kind also reads as a failure: a scene's location given to
        // LoadTextAssetAsync fails with "is a scene, not a text asset".
        asset = nullptr;
    }
    return asset;
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadTextAssetAsync(const std::string& location) {
    auto handle = std::make_shared<TextAssetHandle>();
    const auto* asset = FindForLoad(location, AssetKind::TextAsset, *handle);
    if (asset == nullptr) return handle;
    auto source = LocateBundle(_builtin, _cache, _active->BundleOf(*asset));
    if (!source) {
        handle->Fail(fmt::format("Package '{}': the bundle '{}' holding '{}' is not on the device; download it "
                                 "first.",
                                 _name, _active->BundleOf(*asset).fileName, location));
        return handle;
    }
    Queue(MakeWorkJob<std::shared_ptr<Zeltra::TextAsset>>(
        handle, [source = std::move(*source), name = _name, location] { return ReadTextAsset(source, name, location); },
        [handle](std::shared_ptr<Zeltra::TextAsset> text) { handle->Complete(std::move(text)); }));
    return handle;
}

std::shared_ptr<SceneHandle> ResourcePackage::LoadSceneAsync(const std::string& location, Zeltra::LoadSceneMode mode,
                                                             bool activationHeld, unsigned) {
    // The failures below never start a load: a handle that fails at once.
    class RefusedScene final : public SceneHandle {
    public:
        // Nothing was loaded, so there is no activation to allow and the scene is an empty one.
        void AllowActivation() override {}
        Zeltra::Scene SceneObject() const override { return {}; }
    };
    auto refused = std::make_shared<RefusedScene>();
    const auto* asset = FindForLoad(location, AssetKind::Scene, *refused);
    if (asset == nullptr) return refused;
    auto source = LocateBundle(_builtin, _cache, _active->BundleOf(*asset));
    if (!source)
        return Failed<SceneHandle>(refused, fmt::format("Package '{}': the bundle '{}' holding the scene '{}' is not "
                                                        "on the device; download it first.",
                                                        _name, _active->BundleOf(*asset).fileName, location));
    // One object is both the handle the caller watches and the job the manager advances, so no
    // completion lambda is needed.
    auto load = std::make_shared<SceneLoad>(_name, location, mode, activationHeld, std::move(*source));
    Queue(load);
    return load;
}

// The version of the active manifest, not the last one the server reported; empty until a manifest
// is active.
std::string ResourcePackage::GetPackageVersion() const {
    return _active ? _active->Manifest().packageVersion : std::string();
}

// The counterpart of TakeJobs, which leaves `_jobs` empty so that a completion can queue new work
// without changing the list being advanced. If two jobs were taken, the first finished and a third
// was queued meanwhile, the manager hands back the second and the list becomes second, third.
void ResourcePackage::ReturnJobs(std::vector<std::shared_ptr<PackageJob>> jobs) {
    // Jobs queued while the manager advanced the taken ones run after them.
    jobs.insert(jobs.end(), std::make_move_iterator(_jobs.begin()), std::make_move_iterator(_jobs.end()));
    _jobs = std::move(jobs);
}

}  // namespace Kelvane::Packages::Internal
