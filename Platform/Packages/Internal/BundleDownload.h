#pragma once
// The downloader of a package: streams the missing bundles into the cache through the remote file source, at
// most `maxConcurrent` receiving at once, each tried 1 + `retries` times alternating the main and the fallback URL,
// with a pause before each next try (`retryPause`: the bundle waits for it without a place and without holding a
// frame; a cancel ends the wait at once). A bundle appears under its hash name only once its size and SHA-256 are the manifest's; an interrupted one
// stays as its part for the next try to resume. The bytes counted (the total the player is asked about, the
// progress) are those still to fetch: a kept part's bytes are not. Before anything is fetched, the cache's free
// space is checked against them. Progress is reported from the manager's update, at most once per frame.
// Cancel() (the package destroyed, the manager shut down) fails the download and stops its running transfers;
// their answers only end the job's draining, and their parts stay for the next download to resume. A bundle that
// runs out of tries does the same with its own error.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Net/FreeSpace.h"
#include "Platform/Packages/Delta/DeltaPlan.h"
#include "Platform/Packages/Downloader.h"
#include "Platform/Packages/FileSystems/PackageFileSystem.h"
#include "Platform/Packages/IRemoteFileSource.h"
#include "Platform/Packages/RetryPause.h"
#include "Platform/Async/Task.h"
#include "Platform/Packages/Internal/PackageJob.h"

namespace Kelvane::Packages::Internal {

class BundleDownload final : public Downloader, public PackageJob {
public:
    using Enqueue = std::function<void(std::shared_ptr<PackageJob>)>;
    // By bundle file name.
    using DeltaPlans = std::unordered_map<std::string, std::shared_ptr<const Delta::DeltaPlan>>;

    struct Limits {
        int maxConcurrent = 1;
        int retries = 0;
        Net::FreeSpaceProbe freeSpace;  // empty: Net::FreeSpace
        RetryPause retryPause;
    };

    BundleDownload(std::string packageName, std::vector<ManifestBundle> missing,
                   std::shared_ptr<PackageFileSystem> cache, std::shared_ptr<const IRemoteFileSource> source,
                   Limits limits, Enqueue enqueue, DeltaPlans deltas = {});

    void BeginDownload() override;

    bool Advance() override;
    // The free-space check only: the transfers are looked at once per frame, so progress is reported every frame.
    bool AwaitsWork() const override;
    void Cancel(const std::string& reason) override;

private:
    BundleDownload(std::string packageName, std::vector<ManifestBundle> missing,
                   std::shared_ptr<PackageFileSystem> cache, std::shared_ptr<const IRemoteFileSource> source,
                   Limits limits, Enqueue enqueue, DeltaPlans deltas,
                   std::unordered_map<std::string, std::int64_t> kept);

    // What one try shares with the transport's threads.
    struct TryState {
        std::atomic<std::uint64_t> received{0};
        std::atomic<bool> finished{false};
        RemoteDownloadResult result;  // written before `finished`
    };
    struct Transfer {
        ManifestBundle bundle;
        int attempt = 0;
        std::shared_ptr<TryState> state;
        std::int64_t expected = 0;  // the bytes this try counts (ExpectedOf)
        int places = 1;             // of maxConcurrent, while it receives: a delta's ranges in flight at most
    };

    void CheckFreeSpace();
    std::int64_t KeptOf(const ManifestBundle& bundle) const;
    // The bytes a first try fetches: the delta's ranges, or the whole file.
    std::int64_t ExpectedOf(const ManifestBundle& bundle) const;
    // Under the lock: the places the transfers still receiving take.
    int Receiving() const;
    // Under the lock: registers the try; the returned call, made outside the lock, hands it to the source.
    std::function<void()> Start(ManifestBundle bundle, int attempt);
    void FinishTransfer(const Transfer& transfer);
    // Main thread: the bundles whose pause before their next try is over wait for a place again.
    void EndPauses();
    // Any thread: starts waiting bundles while places are free.
    void StartTransfers();
    // Main thread: StartTransfers on the executor when a waiting bundle has a place (each start costs the calling
    // thread tens of microseconds: sixty-four of them held a frame for 2 ms).
    void StartTransfersOffFrame();
    void Stop();
    std::int64_t BytesNow();
    void ReportIfMoved();

    std::string _packageName;
    std::vector<ManifestBundle> _missing;
    DeltaPlans _deltas;
    std::unordered_map<std::string, std::int64_t> _kept;  // bytes a part already held when the download was made
    std::shared_ptr<PackageFileSystem> _cache;
    std::shared_ptr<const IRemoteFileSource> _source;
    Limits _limits;
    Enqueue _enqueue;
    std::shared_ptr<RemoteCancellation> _cancellation = std::make_shared<RemoteCancellation>();
    bool _begun = false;
    std::weak_ptr<BundleDownload> _self;  // for the transport's callbacks
    Async::Task<bool> _spaceCheck;
    // The transport's threads start bundles too, when a try ends or has all its bytes.
    std::mutex _mutex;  // guards what follows
    bool _spaceChecked = false;
    bool _stopped = false;
    bool _startsSent = false;                             // a StartTransfersOffFrame is on the executor
    std::deque<std::pair<ManifestBundle, int>> _waiting;  // bundle and tries made
    // Main thread only: failed bundles pausing before their next try, and the jitter of the pauses.
    struct Paused {
        ManifestBundle bundle;
        int tries = 0;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Paused> _paused;
    std::minstd_rand _random{std::random_device{}()};
    std::vector<Transfer> _running;
    std::int32_t _doneCount = 0;
    std::int64_t _doneBytes = 0;
    std::optional<std::pair<std::int32_t, std::int64_t>> _reported;
};

}  // namespace Kelvane::Packages::Internal
