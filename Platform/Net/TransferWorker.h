#pragma once
// The one thread that runs every transfer of an HttpClient on a libcurl multi handle. Other threads hand it
// transfers and cancellations through an inbox; it hands back progress and results through an outbox. The disk
// work runs on the executor, so the network thread goes on receiving meanwhile: hashing and writing the bytes,
// a finished file's size and hash check, and the sync and the rename in the committer's batches.

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Net/Fetch.h"
#include "Platform/Async/WorkGroup.h"
#include "Platform/Net/PartCommitter.h"

typedef void CURLM;

namespace Kelvane::Net {

class Transfer;

class TransferWorker {
public:
    struct Completion {
        RequestId id;
        FetchResult result;
    };
    struct Reports {
        std::vector<std::pair<RequestId, FetchProgress>> progress;
        std::vector<Completion> completions;
    };

    // How many transfers to one server run at once (0: no limit); the others wait in order.
    struct Limits {
        std::size_t perConnection = 10;  // while the server is not known to multiplex (HTTP/1.1)
        std::size_t multiplexed = 64;    // once its connection multiplexes (HTTP/2 streams)
    };

    // `onReports` (may be empty) runs on a transport thread when reports come in and none waited since the last
    // TakeReports().
    TransferWorker(Limits limits, std::function<void()> onReports);
    // Stop().
    ~TransferWorker();
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

    // Cancels whatever still runs, joins the thread and waits for its disk work; the worker stays usable for
    // TakeReports meanwhile (a report hook may still be running). Idempotent; not from a transport thread.
    void Stop();

    // Any thread.
    void Start(std::unique_ptr<Transfer> transfer);
    void Cancel(std::span<const RequestId> ids);
    // Continues a transfer that paused while its bytes waited for the disk.
    void Resume(RequestId id);
    // What happened since the last call, oldest first.
    Reports TakeReports();

private:
    void Run();
    void TakeInbox(bool& stop);
    void Activate();
    // Whether one more transfer to `server` may start now.
    bool HasRoomFor(const std::string& server) const;
    // What the transfer's answer (or its end) told of its server's connections; true when that changed.
    bool Learn(const Transfer& transfer);
    void Remove(RequestId id);
    // A transfer no longer running: its server's count goes down.
    void Forget(const Transfer& transfer);
    // A download holds its target from its start until it has ended (reported or abandoned).
    bool ClaimTarget(const Transfer& transfer);
    void ReleaseTarget(const Transfer& transfer);
    // Releases the target, then reports the result.
    void End(const Transfer& transfer, FetchResult result);
    void Report(RequestId id, FetchResult result);
    // True when a transfer finished.
    bool CollectDone();
    void CollectProgress();
    void AnnounceReports();

    Limits _limits;
    std::function<void()> _onReports;
    CURLM* _multi;
    // Worker thread only: the transfers waiting and running, the running ones per server, and what each server's
    // first answer told: true when its connection multiplexes. Until then one transfer runs to it, so the others
    // know whether to share its connection or open their own.
    std::deque<std::unique_ptr<Transfer>> _waiting;
    std::unordered_map<RequestId, std::unique_ptr<Transfer>> _active;
    std::unordered_map<std::string, std::size_t> _activePerServer;
    std::unordered_map<std::string, bool> _multiplexes;

    std::mutex _inboxMutex;
    std::vector<std::unique_ptr<Transfer>> _starts;
    std::vector<RequestId> _cancels;
    std::vector<RequestId> _resumes;
    bool _stop = false;

    std::mutex _targetsMutex;
    std::set<std::filesystem::path> _busyTargets;
    std::atomic<bool> _targetReleased{false};  // a download waiting for its target may start

    std::mutex _outboxMutex;
    std::unordered_map<RequestId, FetchProgress> _progress;
    std::vector<RequestId> _progressOrder;
    std::vector<Completion> _completions;
    bool _announced = false;  // _onReports ran for what waits now

    Async::WorkGroup _diskWork;  // writes, checks and commits, on the executor
    PartCommitter _committer{_diskWork};
    std::thread _thread;
};

}  // namespace Kelvane::Net
