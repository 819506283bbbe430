#include "Platform/Packages/ResourcePackageManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "Platform/Async/Scheduler.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Packages/Internal/ResourcePackage.h"
#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Engine/Engine.h"

namespace Kelvane::Packages {

using Internal::PackageJob;
using Internal::ResourcePackage;

namespace {

constexpr std::int64_t DefaultTimeSliceMilliseconds = 30;

std::filesystem::path ExecutableDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : executable.parent_path();
}

std::filesystem::path& BuiltinRootSetting() {
    static std::filesystem::path root;
    return root;
}

PackageManagerSettings Resolved(PackageManagerSettings settings) {
    if (settings.cacheRoot.empty()) settings.cacheRoot = Zeltra::Application::persistentDataPath() / "Packages";
    if (settings.builtinRoot.empty()) settings.builtinRoot = PackageManagerSettings::DefaultBuiltinRoot();
    if (settings.versionFreshnessStep.count() < 0)
        throw ArgumentOutOfRangeException("The package manager's version freshness step is negative; use 0 (every "
                                          "version request reaches the server) or a number of seconds.",
                                          "versionFreshnessStep");
    return settings;
}

}  // namespace

std::filesystem::path PackageManagerSettings::DefaultBuiltinRoot() {
    const auto& root = BuiltinRootSetting();
    return root.empty() ? ExecutableDirectory() / "BuiltinPackages" : root;
}

void PackageManagerSettings::SetDefaultBuiltinRoot(std::filesystem::path root) {
    BuiltinRootSetting() = std::move(root);
}

struct ResourcePackageManager::State {
    PackageManagerSettings settings;
    std::map<std::string, std::shared_ptr<ResourcePackage>> packages;
    std::shared_ptr<Package> defaultPackage;
    std::int64_t timeSlice = DefaultTimeSliceMilliseconds;
    // Jobs of destroyed packages whose worker has not returned yet.
    std::vector<std::shared_ptr<PackageJob>> draining;
    // Destroy operations, completed at the next update.
    std::vector<std::shared_ptr<AsyncOperation>> destroyed;
    std::optional<Zeltra::Engine::UpdaterId> updater;
    std::size_t firstPackage = 0;

    bool IsRegistered(const std::shared_ptr<ResourcePackage>& package) const {
        const auto found = packages.find(package->PackageName());
        return found != packages.end() && found->second == package;
    }

    void Retire(ResourcePackage& package, const std::string& reason) {
        package.Retire(reason);
        Retire(package.TakeJobs(), reason);
    }

    void Retire(std::vector<std::shared_ptr<PackageJob>> jobs, const std::string& reason) {
        for (auto& job : jobs) {
            job->Cancel(reason);
            draining.push_back(std::move(job));
        }
    }

    // What one update has done so far: each job is advanced once per update (a download reports once per
    // frame), except that a job in its first update is advanced again once the work it awaited has come back.
    struct UpdateRound {
        std::chrono::steady_clock::time_point deadline;
        std::chrono::steady_clock::time_point waitDeadline;  // no later than `deadline`
        std::size_t first = 0;
        std::vector<std::shared_ptr<PackageJob>> advanced;
        std::vector<std::shared_ptr<PackageJob>> awaited;  // in their first update, waiting for their work
    };

    // One round over the packages with jobs, starting with the one at `first`; true when a job finished, so another
    // round may find the operations its completion started.
    bool AdvancePackages(UpdateRound& round) {
        std::vector<std::shared_ptr<ResourcePackage>> busy;
        for (const auto& [name, package] : packages)
            if (package->HasJobs()) busy.push_back(package);
        if (busy.empty()) return false;
        std::rotate(busy.begin(), busy.begin() + static_cast<std::ptrdiff_t>(round.first % busy.size()), busy.end());
        bool finishedAny = false;
        for (const auto& package : busy) {
            if (!IsRegistered(package)) continue;
            if (!AdvancePackage(package, round, finishedAny)) break;
        }
        return finishedAny;
    }

    // Advances the package's jobs not yet advanced in this update until the deadline; false when it has passed.
    bool AdvancePackage(const std::shared_ptr<ResourcePackage>& package, UpdateRound& round, bool& finishedAny) {
        auto jobs = package->TakeJobs();
        std::vector<std::shared_ptr<PackageJob>> kept;
        bool inTime = true;
        for (auto& job : jobs) {
            const bool again = std::find(round.advanced.begin(), round.advanced.end(), job) != round.advanced.end();
            inTime = inTime && (round.advanced.empty() || std::chrono::steady_clock::now() < round.deadline);
            if (again || !inTime || !IsRegistered(package)) {
                kept.push_back(std::move(job));
                continue;
            }
            round.advanced.push_back(job);
            const bool firstUpdate = job->FirstUpdate();
            if (job->Advance()) {
                finishedAny = true;
                continue;
            }
            if (firstUpdate && job->AwaitsWork()) round.awaited.push_back(job);
            kept.push_back(std::move(job));
        }
        // A completion may have destroyed the package or shut the manager down while its jobs were out.
        if (IsRegistered(package)) {
            package->ReturnJobs(std::move(kept));
        } else {
            Retire(std::move(kept), package->RetiredReason());
        }
        return inTime;
    }

    // Waits within the slice for the work of the jobs in their first update; runs what was posted meanwhile (their
    // results among it) and lets the jobs whose work came back be advanced again. False when nothing is awaited or
    // the slice has ended.
    static bool AwaitPostedWork(UpdateRound& round) {
        std::erase_if(round.awaited, [](const std::shared_ptr<PackageJob>& job) { return !job->AwaitsWork(); });
        if (round.awaited.empty()) return false;
        auto& scheduler = Async::Scheduler::Main();
        if (!scheduler.WaitForPosted(round.waitDeadline)) return false;
        scheduler.RunPosted();
        const auto back = std::partition(round.awaited.begin(), round.awaited.end(),
                                         [](const std::shared_ptr<PackageJob>& job) { return job->AwaitsWork(); });
        for (auto job = back; job != round.awaited.end(); ++job) std::erase(round.advanced, *job);
        round.awaited.erase(back, round.awaited.end());
        return std::chrono::steady_clock::now() < round.deadline;
    }
};

ResourcePackageManager::ResourcePackageManager(PackageManagerSettings settings) : _state(std::make_shared<State>()) {
    _state->settings = Resolved(std::move(settings));
}

// The engine is not touched here: a manager owned by a static may be destroyed after the engine's state at exit.
// Its update entry finds the manager gone and does nothing.
ResourcePackageManager::~ResourcePackageManager() { Shutdown(); }

void ResourcePackageManager::Shutdown() {
    auto packages = std::exchange(_state->packages, {});
    _state->defaultPackage.reset();
    for (auto& [name, package] : packages)
        _state->Retire(*package,
                       "The package manager was shut down; the operation of package '" + name + "' was cancelled.");
    auto destroyed = std::exchange(_state->destroyed, {});
    for (auto& operation : destroyed) operation->Succeed();
}

void ResourcePackageManager::Initialize() {
    if (!_state->settings.updateWithEngine) return;
    // Registered afresh each time: an engine reset in between (tests) forgets its updaters.
    if (_state->updater) Zeltra::Engine::RemoveUpdater(*_state->updater);
    const auto alive = std::weak_ptr<State>(_state);
    _state->updater = Zeltra::Engine::AddUpdater(
        [this, alive] {
            if (alive.lock()) Update();
        },
        [this, alive](std::chrono::steady_clock::time_point until) {
            if (alive.lock()) UpdateBetweenFrames(until);
        });
}

std::shared_ptr<Package> ResourcePackageManager::GetPackage(const std::string& packageName) {
    const auto found = _state->packages.find(packageName);
    return found == _state->packages.end() ? nullptr : found->second;
}

std::shared_ptr<Package> ResourcePackageManager::CreatePackage(const std::string& packageName) {
    if (!PackageFileNames::IsSafeName(packageName))
        throw ArgumentException(fmt::format("'{}' is not a usable package name (letters, digits, '.', '_' and '-', "
                                            "at most 128).",
                                            packageName),
                                "packageName");
    if (_state->packages.contains(packageName))
        throw InvalidOperationException(fmt::format("The package '{}' already exists.", packageName));
    auto package = std::make_shared<ResourcePackage>(packageName, _state->settings);
    _state->packages.emplace(packageName, package);
    return package;
}

std::shared_ptr<AsyncOperation> ResourcePackageManager::DestroyPackageAsync(const std::string& packageName) {
    auto operation = std::make_shared<AsyncOperation>();
    const auto found = _state->packages.find(packageName);
    if (found == _state->packages.end()) {
        operation->Fail(fmt::format("There is no package '{}' to destroy.", packageName));
        return operation;
    }
    auto package = found->second;
    _state->packages.erase(found);
    if (_state->defaultPackage == package) _state->defaultPackage.reset();
    _state->Retire(*package, fmt::format("Package '{}' was destroyed.", packageName));
    operation->MarkProcessing();
    _state->destroyed.push_back(operation);
    return operation;
}

void ResourcePackageManager::SetDefaultPackage(std::shared_ptr<Package> package) {
    _state->defaultPackage = std::move(package);
}

std::shared_ptr<Package> ResourcePackageManager::DefaultPackage() const { return _state->defaultPackage; }

void ResourcePackageManager::SetOperationTimeSlice(std::int64_t milliseconds) {
    if (milliseconds < MinimumTimeSliceMilliseconds)
        throw ArgumentOutOfRangeException(fmt::format("The operation time slice must be at least {} milliseconds, "
                                                      "not {}.",
                                                      MinimumTimeSliceMilliseconds, milliseconds),
                                          "milliseconds");
    _state->timeSlice = milliseconds;
}

void ResourcePackageManager::Update() {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(_state->timeSlice);
    const auto& longestWait = _state->settings.longestWaitForWork;
    const auto waitDeadline = longestWait ? std::min(deadline, start + *longestWait) : deadline;
    // Results posted since the frame's update stage began (or, for a manager updated by hand, at all) come in.
    Async::Scheduler::Main().RunPosted();
    Advance(deadline, waitDeadline);
}

void ResourcePackageManager::UpdateBetweenFrames(std::chrono::steady_clock::time_point until) {
    const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(_state->timeSlice);
    Advance(std::min(until, slice), std::nullopt);
}

void ResourcePackageManager::Advance(std::chrono::steady_clock::time_point deadline,
                                     std::optional<std::chrono::steady_clock::time_point> waitDeadline) {
    std::erase_if(_state->draining, [](const std::shared_ptr<PackageJob>& job) { return job->Advance(); });
    auto destroyed = std::exchange(_state->destroyed, {});
    for (auto& operation : destroyed) operation->Succeed();

    // Each update starts with the next package, so one busy package cannot keep the others waiting. A completion
    // resumes the code awaiting it at once, which often starts the next operation: while the slice lasts, the
    // update goes round again, so that operation is advanced in the same update; and while a new operation's
    // work is out, a frame's update waits on the scheduler's queue for the result to be posted back.
    State::UpdateRound round{.deadline = deadline,
                             .waitDeadline = waitDeadline.value_or(deadline),
                             .first = _state->firstPackage++,
                             .advanced = {},
                             .awaited = {}};
    while (std::chrono::steady_clock::now() < deadline) {
        if (_state->AdvancePackages(round)) continue;
        if (!waitDeadline || !State::AwaitPostedWork(round)) break;
    }
}

std::int64_t ResourcePackageManager::OperationTimeSlice() const noexcept { return _state->timeSlice; }

const PackageManagerSettings& ResourcePackageManager::Settings() const noexcept { return _state->settings; }

}  // namespace Kelvane::Packages
