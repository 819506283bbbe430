#include "Platform/Net/TransferWorker.h"

#include <curl/curl.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/Transfer.h"

namespace Kelvane::Net {

namespace {
// Longest wait for socket activity before the worker looks at its inbox again; new work wakes it at once.
constexpr int kPollMilliseconds = 1000;
}  // namespace

TransferWorker::TransferWorker(Limits limits, std::function<void()> onReports)
    : _limits(limits), _onReports(std::move(onReports)), _multi(curl_multi_init()) {
    if (_multi == nullptr) throw InvalidOperationException("libcurl could not create a multi handle.");
    // Requests to one server share its HTTP/2 connection as streams.
    curl_multi_setopt(_multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    if (_limits.multiplexed > 0) {
        curl_multi_setopt(_multi, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(_limits.multiplexed));
    }
    _thread = std::thread([this] { Run(); });
}

TransferWorker::~TransferWorker() {
    Stop();
    curl_multi_cleanup(_multi);
}

void TransferWorker::Stop() {
    {
        std::lock_guard lock(_inboxMutex);
        _stop = true;
    }
    curl_multi_wakeup(_multi);
    if (_thread.joinable()) _thread.join();
    _diskWork.Wait();  // the files already received are finished first
}

void TransferWorker::Start(std::unique_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(_inboxMutex);
        _starts.push_back(std::move(transfer));
    }
    curl_multi_wakeup(_multi);
}

void TransferWorker::Cancel(std::span<const RequestId> ids) {
    {
        std::lock_guard lock(_inboxMutex);
        _cancels.insert(_cancels.end(), ids.begin(), ids.end());
    }
    curl_multi_wakeup(_multi);
}

// An easy handle must not be used from two threads at once, so a sink with room again only queues
// the id here and the worker thread unpauses the transfer.
void TransferWorker::Resume(RequestId id) {
    {
        std::lock_guard lock(_inboxMutex);
        _resumes.push_back(id);
    }
    curl_multi_wakeup(_multi);
}

TransferWorker::Reports TransferWorker::TakeReports() {
    Reports reports;
    std::lock_guard lock(_outboxMutex);
    reports.progress.reserve(_progressOrder.size());
    for (const auto id : _progressOrder) reports.progress.emplace_back(id, _progress[id]);
    _progress.clear();
    _progressOrder.clear();
    reports.completions.swap(_completions);
    // Lets the next report call _onReports again.
    _announced = false;
    return reports;
}

void TransferWorker::Run() {
    bool stop = false;
    while (true) {
        TakeInbox(stop);
        if (stop) break;
        int running = 0;
        curl_multi_perform(_multi, &running);
        if (CollectDone()) Activate();  // the places that finished go to waiting transfers before the next wait
        CollectProgress();
        curl_multi_poll(_multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    while (!_active.empty()) Remove(_active.begin()->first);
}

void TransferWorker::TakeInbox(bool& stop) {
    std::vector<std::unique_ptr<Transfer>> starts;
    std::vector<RequestId> cancels;
    std::vector<RequestId> resumes;
    {
        std::lock_guard lock(_inboxMutex);
        starts.swap(_starts);
        cancels.swap(_cancels);
        resumes.swap(_resumes);
        stop = _stop;
    }
    if (stop) return;
    for (const auto id : resumes) {
        if (const auto found = _active.find(id); found != _active.end()) found->second->Resume();
    }
    for (auto& transfer : starts) _waiting.push_back(std::move(transfer));
    for (const auto id : cancels) {
        std::erase_if(_waiting, [id](const auto& transfer) { return transfer->Id() == id; });
        Remove(id);
    }
    if (!starts.empty() || !cancels.empty() || _targetReleased.exchange(false)) Activate();
}

bool TransferWorker::HasRoomFor(const std::string& server) const {
    const auto known = _multiplexes.find(server);
    const auto limit = known == _multiplexes.end() ? 1 : known->second ? _limits.multiplexed : _limits.perConnection;
    if (limit == 0) return true;
    const auto running = _activePerServer.find(server);
    return running == _activePerServer.end() || running->second < limit;
}

// An answer tells; an end without one (nothing listening, a timeout) counts as a connection a transfer until an
// answer says otherwise, so a server that is down is tried as many at once as over HTTP/1.1.
bool TransferWorker::Learn(const Transfer& transfer) {
    if (!transfer.Answered()) return _multiplexes.emplace(transfer.Server(), false).second;
    const bool multiplexed = transfer.Multiplexed();
    const auto [known, added] = _multiplexes.emplace(transfer.Server(), multiplexed);
    if (added || known->second == multiplexed) return added;
    known->second = multiplexed;
    return true;
}

// In order, except that a download waits while an earlier one to the same target has not ended, and a transfer
// waits while its server has as many running as its limit.
void TransferWorker::Activate() {
    const auto mostAtOnce = _limits.perConnection == 0 || _limits.multiplexed == 0
                                ? 0
                                : std::max(_limits.perConnection, _limits.multiplexed) * (_activePerServer.size() + 1);
    for (auto next = _waiting.begin(); next != _waiting.end() && (mostAtOnce == 0 || _active.size() < mostAtOnce);) {
        if (!HasRoomFor((*next)->Server()) || !ClaimTarget(**next)) {
            ++next;
            continue;
        }
        auto transfer = std::move(*next);
        next = _waiting.erase(next);
        const auto id = transfer->Id();
        std::optional<FetchResult> settled;
        try {
            const auto known = _multiplexes.find(transfer->Server());
            settled = transfer->Prepare(TransferContext{_diskWork, [this](RequestId resumed) { Resume(resumed); },
                                                        known != _multiplexes.end() && known->second});
        } catch (const std::exception& error) {
            settled.emplace();
            settled->error = MessageOf(error);
        }
        if (settled) {
            End(*transfer, std::move(*settled));
            continue;
        }
        curl_multi_add_handle(_multi, transfer->Handle());
        ++_activePerServer[transfer->Server()];
        _active.emplace(id, std::move(transfer));
    }
}

bool TransferWorker::ClaimTarget(const Transfer& transfer) {
    const auto* target = transfer.Target();
    if (target == nullptr) return true;
    std::lock_guard lock(_targetsMutex);
    return _busyTargets.insert(*target).second;
}

void TransferWorker::ReleaseTarget(const Transfer& transfer) {
    const auto* target = transfer.Target();
    if (target == nullptr) return;
    {
        std::lock_guard lock(_targetsMutex);
        _busyTargets.erase(*target);
    }
    _targetReleased = true;
    curl_multi_wakeup(_multi);  // a download waiting for the target may start
}

void TransferWorker::End(const Transfer& transfer, FetchResult result) {
    // Freed before the report, so whoever sees the result can start another download to the same
    // target without waiting for this one.
    ReleaseTarget(transfer);
    Report(transfer.Id(), std::move(result));
}

void TransferWorker::Remove(RequestId id) {
    const auto found = _active.find(id);
    if (found == _active.end()) return;
    curl_multi_remove_handle(_multi, found->second->Handle());
    found->second->Abandon();
    ReleaseTarget(*found->second);
    Forget(*found->second);
    _active.erase(found);
}

void TransferWorker::Forget(const Transfer& transfer) {
    const auto running = _activePerServer.find(transfer.Server());
    if (running != _activePerServer.end() && --running->second == 0) _activePerServer.erase(running);
}

void TransferWorker::Report(RequestId id, FetchResult result) {
    {
        std::lock_guard lock(_outboxMutex);
        _completions.push_back({id, std::move(result)});
    }
    AnnounceReports();
}

void TransferWorker::AnnounceReports() {
    if (!_onReports) return;
    {
        std::lock_guard lock(_outboxMutex);
        // One call per batch: later reports stay quiet until TakeReports() clears the flag.
        if (_announced || (_progressOrder.empty() && _completions.empty())) return;
        _announced = true;
    }
    // Called without the lock, since TakeReports() takes the same mutex.
    _onReports();
}

bool TransferWorker::CollectDone() {
    bool any = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        any = true;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const auto code = message->data.result;
        curl_multi_remove_handle(_multi, transfer->Handle());
        auto owned = std::move(_active.at(transfer->Id()));
        _active.erase(transfer->Id());
        Learn(*owned);  // an end without an answer counts as one connection a transfer
        Forget(*owned);
        if (auto progress = owned->TakeProgress()) {
            {
                std::lock_guard lock(_outboxMutex);
                if (_progress.insert_or_assign(owned->Id(), *progress).second) _progressOrder.push_back(owned->Id());
            }
            AnnounceReports();
        }
        _diskWork.Submit([this, finished = std::shared_ptr<Transfer>(std::move(owned)), code] {
            if (auto result = finished->Finish(code)) return End(*finished, std::move(*result));
            finished->Part().StartSync();
            _committer.Commit(finished->Part(), [this, finished](std::string error) {
                End(*finished, finished->Committed(std::move(error)));
            });
        });
    }
    return any;
}

void TransferWorker::CollectProgress() {
    bool learnt = false;
    for (auto& [id, transfer] : _active) {
        if (transfer->Answered()) learnt = Learn(*transfer) || learnt;
    }
    if (learnt) Activate();
    {
        std::lock_guard lock(_outboxMutex);
        for (auto& [id, transfer] : _active) {
            if (auto progress = transfer->TakeProgress()) {
                if (_progress.insert_or_assign(id, *progress).second) _progressOrder.push_back(id);
            }
        }
    }
    AnnounceReports();
}

}  // namespace Kelvane::Net
