#include "Platform/Packages/Internal/BundleDownload.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/TransferException.h"
#include "Platform/Net/PartialDownload.h"
#include "Platform/Async/Executor.h"
#include "Platform/Async/RunInBackground.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Packages/Delta/DeltaTransfer.h"

namespace Kelvane::Packages::Internal {

namespace {

// The bytes of each missing bundle that a part kept on disk already holds: a try resumes after them, so only the
// rest is fetched, counted and asked for. The cache is listed once; only the parts in it are looked at.
std::unordered_map<std::string, std::int64_t> KeptBytes(const PackageFileSystem* cache,
                                                        const std::vector<ManifestBundle>& missing,
                                                        const BundleDownload::DeltaPlans& deltas) {
    std::unordered_map<std::string, std::int64_t> kept;
    if (cache == nullptr || missing.empty()) return kept;
    const auto names = cache->FileNames();
    for (const auto& bundle : missing) {
        if (!names.contains(bundle.fileName + ".part")) continue;
        if (deltas.contains(bundle.fileName)) continue;  // rebuilt from its start
        const auto resumable = Net::PartialDownload(cache->PathOf(bundle.fileName)).Resumable();
        if (resumable > 0)
            kept[bundle.fileName] = std::min<std::int64_t>(static_cast<std::int64_t>(resumable), bundle.size);
    }
    return kept;
}

// The chunk indexes of the planned bundles: fetched with the manifest, before the download, and counted as its
// first bytes.
std::int64_t IndexBytes(const BundleDownload::DeltaPlans& deltas) {
    std::int64_t bytes = 0;
    for (const auto& [name, plan] : deltas) bytes += static_cast<std::int64_t>(plan->indexBytes.size());
    return bytes;
}

std::int64_t BytesToFetch(const std::vector<ManifestBundle>& missing,
                          const std::unordered_map<std::string, std::int64_t>& kept,
                          const BundleDownload::DeltaPlans& deltas) {
    std::int64_t bytes = 0;
    for (const auto& bundle : missing) {
        if (const auto delta = deltas.find(bundle.fileName); delta != deltas.end()) {
            bytes += static_cast<std::int64_t>(delta->second->FetchBytes());
            continue;
        }
        const auto found = kept.find(bundle.fileName);
        bytes += bundle.size - (found == kept.end() ? 0 : found->second);
    }
    return bytes;
}

// A chunked bundle downloaded whole leaves its chunk index beside it (file work, before the try reports), so later
// updates find its chunks.
RemoteDownloadCallback KeepingIndex(RemoteDownloadCallback finish, std::shared_ptr<PackageFileSystem> cache,
                                    ManifestBundle bundle) {
    if (bundle.layout != BundleLayout::Chunked) return finish;
    return [finish = std::move(finish), cache = std::move(cache),
            bundle = std::move(bundle)](RemoteDownloadResult result) {
        if (!result.succeeded) return finish(std::move(result));
        Async::Executor::Shared().Submit([finish, cache, bundle, result = std::move(result)]() mutable {
            try {
                cache->KeepChunkIndexOf(bundle);
            } catch (const std::exception& error) {
                Zeltra::Log::Warning(fmt::format("The chunk index of the bundle '{}' could not be kept: {}; later "
                                                 "updates download it whole.",
                                                 bundle.fileName, MessageOf(error)));
            }
            finish(std::move(result));
        });
    };
}

}  // namespace

BundleDownload::BundleDownload(std::string packageName, std::vector<ManifestBundle> missing,
                               std::shared_ptr<PackageFileSystem> cache,
                               std::shared_ptr<const IRemoteFileSource> source, Limits limits, Enqueue enqueue,
                               DeltaPlans deltas)
    : BundleDownload(std::move(packageName), std::move(missing), std::move(cache), std::move(source), std::move(limits),
                     std::move(enqueue), std::move(deltas), {}) {}

// The kept bytes are read once, into `kept`, while the base is made: its total is what they leave to fetch.
BundleDownload::BundleDownload(std::string packageName, std::vector<ManifestBundle> missing,
                               std::shared_ptr<PackageFileSystem> cache,
                               std::shared_ptr<const IRemoteFileSource> source, Limits limits, Enqueue enqueue,
                               DeltaPlans deltas, std::unordered_map<std::string, std::int64_t> kept)
    : Downloader(packageName, static_cast<std::int32_t>(missing.size()),
                 BytesToFetch(missing, kept = KeptBytes(cache.get(), missing, deltas), deltas) + IndexBytes(deltas)),
      _packageName(std::move(packageName)),
      _missing(std::move(missing)),
      _deltas(std::move(deltas)),
      _kept(std::move(kept)),
      _cache(std::move(cache)),
      _source(std::move(source)),
      _limits(std::move(limits)),
      _enqueue(std::move(enqueue)) {
    _limits.maxConcurrent = std::max(1, _limits.maxConcurrent);
    _limits.retries = std::max(0, _limits.retries);
    if (!_limits.freeSpace) _limits.freeSpace = Net::FreeSpace;
    for (const auto& bundle : _missing) _waiting.emplace_back(bundle, 0);
    _doneBytes = IndexBytes(_deltas);
}

std::int64_t BundleDownload::KeptOf(const ManifestBundle& bundle) const {
    const auto found = _kept.find(bundle.fileName);
    return found == _kept.end() ? 0 : found->second;
}

std::int64_t BundleDownload::ExpectedOf(const ManifestBundle& bundle) const {
    const auto delta = _deltas.find(bundle.fileName);
    return delta == _deltas.end() ? bundle.size : static_cast<std::int64_t>(delta->second->FetchBytes());
}

void BundleDownload::BeginDownload() {
    if (_begun || IsDone()) return;
    _begun = true;
    _self = std::static_pointer_cast<BundleDownload>(shared_from_this());
    MarkProcessing();
    CheckFreeSpace();
    _enqueue(std::dynamic_pointer_cast<PackageJob>(shared_from_this()));
}

// On the executor: what is left to write (the bytes of kept parts count as done; a rebuilt bundle writes all of
// its bytes) must fit.
void BundleDownload::CheckFreeSpace() {
    if (_missing.empty()) {
        _spaceChecked = true;
        return;
    }
    std::uint64_t toWrite = 0;
    for (const auto& bundle : _missing) toWrite += static_cast<std::uint64_t>(bundle.size - KeptOf(bundle));
    _spaceCheck =
        Async::RunInBackground([left = toWrite, cache = _cache, probe = _limits.freeSpace, packageName = _packageName] {
            if (!cache) throw InvalidOperationException("the package has no cache to download into");
            try {
                Net::EnsureFreeSpace(cache->Root(), left, probe);
            } catch (const std::exception& error) {
                throw IOException(fmt::format("Package '{}': the download cannot begin: {}. Free some space and try "
                                              "again.",
                                              packageName, MessageOf(error)));
            }
            return true;
        });
}

std::function<void()> BundleDownload::Start(ManifestBundle bundle, int attempt) {
    const auto* remote = _cache->Remote();
    const bool useFallback = attempt % 2 == 1;
    auto url = remote == nullptr ? std::string()
               : useFallback     ? remote->GetRemoteFallbackURL(bundle.fileName)
                                 : std::string();
    if (url.empty() && remote != nullptr) url = remote->GetRemoteMainURL(bundle.fileName);
    auto state = std::make_shared<TryState>();
    const auto record = [state, cache = _cache, name = bundle.fileName](RemoteDownloadResult result) {
        cache->ReleaseDownload(name);
        state->result = std::move(result);
        state->finished.store(true, std::memory_order_release);
    };
    std::function<void()> launch;
    // A delta fetches several ranges at once: it takes the places free now (at least one) for as long as it receives.
    const auto delta = attempt == 0 ? _deltas.find(bundle.fileName) : _deltas.end();
    const int places = delta == _deltas.end() ? 1 : std::max(1, _limits.maxConcurrent - Receiving());
    if (!_source || remote == nullptr) {
        record({.succeeded = false,
                .error = !_source ? "this build has no remote file source"
                                  : "the package was opened without remote services"});
    } else {
        // A try that ends or has all its bytes frees its place at once: the next bundle starts from the thread
        // that said so, without waiting for the next frame.
        const auto finish = [record, self = _self](RemoteDownloadResult result) {
            record(std::move(result));
            if (const auto download = self.lock()) download->StartTransfers();
        };
        const auto progress = [state, self = _self,
                               size = static_cast<std::uint64_t>(ExpectedOf(bundle))](std::uint64_t received) {
            state->received.store(received);
            if (received < size) return;
            if (const auto download = self.lock()) download->StartTransfers();
        };
        RemoteDownloadRequest request{.url = std::move(url),
                                      .target = _cache->PathOf(bundle.fileName),
                                      .expectedSize = static_cast<std::uint64_t>(bundle.size),
                                      .expectedSha256 = bundle.sha256,
                                      .cancellation = _cancellation,
                                      // Every cached bundle is checked (size, CRC-32) before its first use in
                                      // a run, so one whose bytes a power loss took is found and fetched again.
                                      .syncBeforeRename = false};
        std::shared_ptr<const Delta::DeltaPlan> plan = delta == _deltas.end() ? nullptr : delta->second;
        launch = [source = _source, cache = _cache, bundle, request = std::move(request), progress, finish, plan,
                  packageName = _packageName, inFlight = places] {
            // Another download of this package may have stored the bundle meanwhile.
            if (cache->HasBundle(bundle)) return finish({.succeeded = true, .error = {}});
            auto done = KeepingIndex(finish, cache, bundle);
            if (!plan) return source->Download(request, progress, std::move(done));
            Delta::StartDeltaTransfer({.packageName = packageName,
                                       .source = source,
                                       .cache = cache,
                                       .plan = plan,
                                       .maxInFlight = inFlight,
                                       .whole = request},
                                      progress, std::move(done));
        };
    }
    const auto expected = ExpectedOf(bundle);
    _running.push_back(Transfer{std::move(bundle), attempt + 1, std::move(state), expected, places});
    return launch;
}

// Transfers whose bytes are not all in yet: one whose bytes are in is being checked and stored, which takes no
// connection, so the next bundle starts meanwhile.
int BundleDownload::Receiving() const {
    int places = 0;
    for (const auto& transfer : _running)
        if (transfer.state->received.load() < static_cast<std::uint64_t>(transfer.expected)) places += transfer.places;
    return places;
}

// The source may answer inside Download, and its answer starts transfers: it is called outside the lock.
void BundleDownload::StartTransfers() {
    std::vector<std::function<void()>> launches;
    {
        std::lock_guard lock(_mutex);
        if (_stopped || !_spaceChecked) return;
        // A bundle another download of the package is fetching waits for its turn.
        for (auto looked = _waiting.size(); looked > 0 && Receiving() < _limits.maxConcurrent; --looked) {
            auto [bundle, tries] = std::move(_waiting.front());
            _waiting.pop_front();
            if (_cache->ClaimDownload(bundle.fileName)) {
                if (auto launch = Start(std::move(bundle), tries)) launches.push_back(std::move(launch));
            } else {
                _waiting.emplace_back(std::move(bundle), tries);
            }
        }
    }
    for (const auto& launch : launches) launch();
}

void BundleDownload::StartTransfersOffFrame() {
    {
        std::lock_guard lock(_mutex);
        if (_stopped || !_spaceChecked || _startsSent || _waiting.empty() || Receiving() >= _limits.maxConcurrent)
            return;
        _startsSent = true;
    }
    Async::Executor::Shared().Submit([self = _self] {
        const auto download = self.lock();
        if (!download) return;
        {
            std::lock_guard lock(download->_mutex);
            download->_startsSent = false;
        }
        download->StartTransfers();
    });
}

void BundleDownload::FinishTransfer(const Transfer& transfer) {
    const auto& result = transfer.state->result;
    if (result.succeeded) {
        ++_doneCount;
        _doneBytes += transfer.expected - KeptOf(transfer.bundle);
        return;
    }
    if (transfer.attempt <= _limits.retries) {
        const auto pause =
            _limits.retryPause.After(transfer.attempt, std::uniform_real_distribution<double>(0.0, 1.0)(_random));
        _paused.push_back({transfer.bundle, transfer.attempt, std::chrono::steady_clock::now() + pause});
        return;
    }
    Stop();  // before anyone awaiting the failure runs: nothing starts after it
    Fail(std::make_exception_ptr(Net::TransferException(
        fmt::format("Package '{}': the bundle '{}' could not be downloaded ({} {}): {}", _packageName,
                    transfer.bundle.fileName, transfer.attempt, transfer.attempt == 1 ? "try" : "tries", result.error),
        result.kind, result.httpStatus)));
}

void BundleDownload::EndPauses() {
    if (_paused.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(_mutex);
    std::erase_if(_paused, [&](Paused& paused) {
        if (paused.until > now) return false;
        _waiting.emplace_back(std::move(paused.bundle), paused.tries);
        return true;
    });
}

std::int64_t BundleDownload::BytesNow() {
    std::lock_guard lock(_mutex);
    std::int64_t bytes = _doneBytes;
    for (const auto& transfer : _running) {
        const auto kept = KeptOf(transfer.bundle);
        const auto received = static_cast<std::int64_t>(transfer.state->received.load());
        bytes += std::clamp<std::int64_t>(received - kept, 0, transfer.expected - kept);
    }
    return bytes;
}

void BundleDownload::ReportIfMoved() {
    const std::pair now{_doneCount, BytesNow()};
    if (_reported == now) return;
    _reported = now;
    ReportProgress(now.first, now.second);
}

void BundleDownload::Cancel(const std::string& reason) {
    Fail(reason);
    Stop();
}

// Nothing more starts, and the running transfers stop; their parts stay for the next download. The cancel runs
// outside the lock: a source may answer inside it.
void BundleDownload::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
    }
    _cancellation->Cancel();
}

bool BundleDownload::AwaitsWork() const { return !_spaceChecked && !_spaceCheck.IsCompleted(); }

bool BundleDownload::Advance() {
    if (!_spaceChecked && !IsDone()) {
        if (!_spaceCheck.IsCompleted()) return false;
        try {
            _spaceCheck.Result();
            std::lock_guard lock(_mutex);
            _spaceChecked = true;
        } catch (const std::exception& error) {
            Fail(MessageOf(error));
        }
    }
    // Failing resumes whoever awaits the download, which may cancel it: the ended tries are looked at outside the
    // lock.
    std::vector<Transfer> ended;
    {
        std::lock_guard lock(_mutex);
        for (auto transfer = _running.begin(); transfer != _running.end();) {
            if (transfer->state->finished.load(std::memory_order_acquire)) {
                ended.push_back(std::move(*transfer));
                transfer = _running.erase(transfer);
            } else {
                ++transfer;
            }
        }
    }
    for (const auto& transfer : ended)
        if (!IsDone()) FinishTransfer(transfer);
    EndPauses();
    bool drained = false;
    bool finished = false;
    {
        std::lock_guard lock(_mutex);
        drained = _running.empty();
        finished = drained && _waiting.empty() && _paused.empty();
    }
    // A failed download lets its running transfers end first, so no later try writes the same part alongside.
    if (IsDone()) {
        Stop();
        return drained;
    }
    StartTransfersOffFrame();
    if (finished) {
        _reported.reset();
        ReportIfMoved();
        Succeed();
        return true;
    }
    ReportIfMoved();
    return false;
}

}  // namespace Kelvane::Packages::Internal
