#include "tests/Support/Swarm.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/HttpSettings.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/Manifest/ManifestFile.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Tools/Publish/PackageBuilder.h"
#include "tests/Support/FolderServices.h"

namespace Kelvane::Testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace Kelvane::Packages;

constexpr auto kFirstRetry = std::chrono::milliseconds(500);
constexpr auto kLongestRetry = std::chrono::seconds(4);
constexpr int kDownloadsAtOnce = 4;
constexpr int kDownloadRetries = 1;

double SecondsSince(Clock::time_point zero) { return std::chrono::duration<double>(Clock::now() - zero).count(); }

std::filesystem::path RecordOf(const SwarmClient& client) { return client.cacheRoot / "recorded.version"; }

struct CacheState {
    std::string version = "-";
    bool complete = false;
};

// The recorded version, and whether its manifest and every bundle it names are in the cache, whole and unaltered.
CacheState CheckCache(const SwarmClient& client, const std::string& packageName) {
    CacheState state;
    std::error_code error;
    if (!std::filesystem::exists(RecordOf(client), error)) return state;
    state.version = PackageFileNames::VersionInText(Zeltra::ReadAllText(RecordOf(client)));
    const auto directory = client.cacheRoot / packageName;
    const auto manifestName = PackageFileNames::ManifestFileName(packageName, state.version);
    try {
        const auto manifest = ManifestFile::Restore(Zeltra::ReadAll(directory / manifestName), nullptr, packageName,
                                                    manifestName, state.version);
        for (const auto& bundle : manifest.bundles) {
            const auto bytes = Zeltra::ReadAll(directory / bundle.fileName);
            if (static_cast<std::int64_t>(bytes.size()) != bundle.size || Net::Sha256::Hex(bytes) != bundle.sha256)
                return state;
        }
    } catch (const Exception&) {
        return state;
    }
    state.complete = true;
    return state;
}

// One client's update, advanced by the swarm's loop.
class ClientRun {
public:
    ClientRun(const SwarmClient& client, const SwarmSettings& settings, std::shared_ptr<const IRemoteFileSource> source,
              Clock::time_point zero)
        : _client(client), _settings(settings), _zero(zero), _started(Clock::now()) {
        _result.id = client.id;
        _result.startedSeconds = SecondsSince(zero);
        PackageManagerSettings managerSettings;
        managerSettings.cacheRoot = client.cacheRoot;
        managerSettings.builtinRoot = client.cacheRoot / "builtin";
        managerSettings.remoteSource = std::move(source);
        managerSettings.updateWithEngine = false;
        managerSettings.versionFreshnessStep = settings.freshnessStep;
        _manager = std::make_unique<ResourcePackageManager>(managerSettings);
        _manager->SetOperationTimeSlice(PackageManager::MinimumTimeSliceMilliseconds);
        _manager->Initialize();
        _package = _manager->CreatePackage(settings.packageName);
        const auto cache = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<FolderServices>(client.mainRoot, client.fallbackRoot), nullptr);
        _operation = _package->InitializeAsync(OnlinePlayModeParameters{cache, std::nullopt});
    }

    // True once the update has ended.
    bool Advance() {
        if (_step == Step::Waiting) {
            if (Clock::now() >= _retryAt) StartVersion();
            return false;
        }
        _manager->Update();
        if (!_operation->IsDone()) return false;
        if (_operation->Status() != OperationStatus::Succeeded) return Failed(_operation->Error());
        switch (_step) {
            case Step::Initialize: StartVersion(); return false;
            case Step::Version:
                _version = _versionRequest->PackageVersion();
                _operation = _package->UpdatePackageManifestAsync(_version, _settings.requestTimeoutSeconds);
                _step = Step::Manifest;
                return false;
            case Step::Manifest:
                _downloader = _package->CreateDownloader(kDownloadsAtOnce, kDownloadRetries);
                _downloader->BeginDownload();
                _operation = _downloader;
                _step = Step::Download;
                return false;
            case Step::Download:
                Zeltra::AtomicFile::Write(RecordOf(_client), _version);
                return Finish(SwarmOutcome::Updated);
            case Step::Waiting: break;
        }
        return false;
    }

    const SwarmResult& Result() const noexcept { return _result; }

private:
    enum class Step { Initialize, Version, Manifest, Download, Waiting };

    void StartVersion() {
        ++_result.tries;
        _versionRequest = _package->RequestPackageVersionAsync(true, _settings.requestTimeoutSeconds);
        _operation = _versionRequest;
        _step = Step::Version;
    }

    // The version request failed with a record on the device: the launcher starts from the recorded version. Else
    // the update is tried again while the budget lasts.
    bool Failed(std::string error) {
        _result.error = std::move(error);
        if (_step == Step::Initialize) return Finish(SwarmOutcome::Failed);
        if (_step == Step::Version && CheckCache(_client, _settings.packageName).complete)
            return Finish(SwarmOutcome::WeakNetwork);
        if (Clock::now() + _backoff >= _started + _settings.retryBudget) return Finish(SwarmOutcome::Failed);
        _retryAt = Clock::now() + _backoff;
        _backoff = std::min<Clock::duration>(_backoff * 2, kLongestRetry);
        _step = Step::Waiting;
        return false;
    }

    bool Finish(SwarmOutcome outcome) {
        _result.outcome = outcome;
        if (outcome == SwarmOutcome::Updated) _result.error.clear();
        const auto cache = CheckCache(_client, _settings.packageName);
        _result.version = cache.version;
        _result.complete = cache.complete;
        _result.endedSeconds = SecondsSince(_zero);
        return true;
    }

    const SwarmClient& _client;
    const SwarmSettings& _settings;
    Clock::time_point _zero;
    Clock::time_point _started;
    Clock::time_point _retryAt;
    Clock::duration _backoff = kFirstRetry;
    std::unique_ptr<ResourcePackageManager> _manager;
    std::shared_ptr<Package> _package;
    std::shared_ptr<AsyncOperation> _operation;
    std::shared_ptr<RequestVersionOperation> _versionRequest;
    std::shared_ptr<Downloader> _downloader;
    std::string _version;
    Step _step = Step::Initialize;
    SwarmResult _result;
};

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

const char* NameOf(SwarmOutcome outcome) {
    switch (outcome) {
        case SwarmOutcome::Updated: return "updated";
        case SwarmOutcome::WeakNetwork: return "weak-network";
        case SwarmOutcome::Failed: break;
    }
    return "failed";
}

std::vector<SwarmClient> ScheduleSwarm(int count, double spreadSeconds, unsigned seed,
                                       const std::vector<std::string>& roots,
                                       const std::filesystem::path& cacheParent) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> start(0, spreadSeconds);
    std::vector<double> starts(static_cast<std::size_t>(count));
    for (auto& at : starts) at = start(random);
    std::sort(starts.begin(), starts.end());
    std::vector<SwarmClient> clients;
    for (int id = 0; id < count; ++id) {
        const auto on = static_cast<std::size_t>(id) % roots.size();
        clients.push_back({.id = id,
                           .startSeconds = starts[static_cast<std::size_t>(id)],
                           .mainRoot = roots[on],
                           .fallbackRoot = roots[(on + 1) % roots.size()],
                           .cacheRoot = cacheParent / fmt::format("client-{:04}", id)});
    }
    return clients;
}

std::uint64_t PublishSwarmVersion(const std::filesystem::path& root, const std::string& version, int folders,
                                  std::size_t bytesPerFolder, int changedFolders) {
    const auto source = root.parent_path() / ("source-" + version);
    for (int folder = 0; folder < folders; ++folder) {
        std::string bytes(bytesPerFolder, '\0');
        std::mt19937 random(static_cast<unsigned>(folder) * 7919U +
                            (folder < changedFolders ? static_cast<unsigned>(std::hash<std::string>{}(version)) : 0U));
        for (auto& byte : bytes) byte = static_cast<char>(random());
        const auto file = source / fmt::format("Assets/Folder{:02}/data.bytes", folder);
        std::filesystem::create_directories(file.parent_path());
        Zeltra::AtomicFile::Write(file, bytes);
    }
    PackageBuildOptions options;
    options.source = source;
    options.outRoot = root;
    options.version = version;
    const auto built = PackageBuilder::Build(options);
    std::filesystem::remove_all(source);
    std::uint64_t size = std::filesystem::file_size(built.packageDirectory /
                                                    PackageFileNames::ManifestFileName(options.packageName, version));
    for (const auto& bundle : built.manifest.bundles) size += static_cast<std::uint64_t>(bundle.size);
    return size;
}

void SeedReturningPlayer(const SwarmClient& client, const std::filesystem::path& packageDirectory,
                         const std::string& version, const std::string& packageName) {
    const auto cache = client.cacheRoot / packageName;
    std::filesystem::create_directories(cache);
    const auto manifestName = PackageFileNames::ManifestFileName(packageName, version);
    const auto manifest = ManifestFile::Restore(Zeltra::ReadAll(packageDirectory / manifestName), nullptr, packageName,
                                                manifestName, version);
    std::vector<std::string> names{manifestName};
    for (const auto& bundle : manifest.bundles) names.push_back(bundle.fileName);
    for (const auto& name : names) {
        std::error_code linked;
        std::filesystem::create_hard_link(packageDirectory / name, cache / name, linked);
        if (linked) std::filesystem::copy_file(packageDirectory / name, cache / name);
    }
    Zeltra::AtomicFile::Write(RecordOf(client), version);
}

std::vector<SwarmResult> RunSwarm(const std::vector<SwarmClient>& clients, const SwarmSettings& settings,
                                  Clock::time_point zero) {
    Net::HttpSettings http;
    http.connectTimeoutSeconds = 5;
    http.stallSeconds = 10;
    http.maxConcurrentTransfers = static_cast<std::size_t>(settings.concurrency) * kDownloadsAtOnce;
    const auto source = std::make_shared<HttpRemoteFileSource>(http);
    std::vector<SwarmResult> results(clients.size());
    std::vector<std::pair<std::size_t, std::unique_ptr<ClientRun>>> running;
    std::size_t next = 0;
    while (next < clients.size() || !running.empty()) {
        while (next < clients.size() && running.size() < static_cast<std::size_t>(settings.concurrency) &&
               SecondsSince(zero) >= clients[next].startSeconds) {
            running.emplace_back(next, std::make_unique<ClientRun>(clients[next], settings, source, zero));
            ++next;
        }
        for (auto run = running.begin(); run != running.end();) {
            if (!run->second->Advance()) {
                ++run;
                continue;
            }
            results[run->first] = run->second->Result();
            const auto cacheRoot = clients[run->first].cacheRoot;
            run = running.erase(run);
            std::error_code ignored;
            if (settings.removeCaches) std::filesystem::remove_all(cacheRoot, ignored);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(running.empty() ? 2000 : 200));
    }
    source->Close();
    return results;
}

std::string ToLine(const SwarmResult& result) {
    return fmt::format("{} {:.3f} {:.3f} {} {} {} {} {}", result.id, result.startedSeconds, result.endedSeconds,
                       NameOf(result.outcome), result.version, result.complete ? "complete" : "incomplete",
                       result.tries, OneLine(result.error));
}

std::optional<SwarmResult> FromLine(const std::string& line) {
    std::istringstream fields(line);
    SwarmResult result;
    std::string outcome;
    std::string complete;
    if (!(fields >> result.id >> result.startedSeconds >> result.endedSeconds >> outcome >> result.version >>
          complete >> result.tries))
        return std::nullopt;
    result.outcome = outcome == "updated"        ? SwarmOutcome::Updated
                     : outcome == "weak-network" ? SwarmOutcome::WeakNetwork
                                                 : SwarmOutcome::Failed;
    result.complete = complete == "complete";
    std::getline(fields >> std::ws, result.error);
    return result;
}

}  // namespace Kelvane::Testing
