#include "Platform/Net/HttpClient.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/Transfer.h"
#include "Platform/Net/TransferWorker.h"

namespace Kelvane::Net {

namespace {
void InitializeCurlOnce() {
    static std::once_flag once;
    // Clients built on several threads at once initialise libcurl a single time. When the lambda
    // throws, the flag stays unset and the next client tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw InvalidOperationException("libcurl could not be initialised.");
        }
    });
}
}  // namespace

HttpClient::HttpClient(HttpSettings settings, std::function<void()> onReports) : _settings(settings) {
    InitializeCurlOnce();
    _worker = std::make_unique<TransferWorker>(
        TransferWorker::Limits{_settings.maxConcurrentTransfers, _settings.maxStreamsInFlight}, std::move(onReports));
}

// The worker stops before it goes: a report hook still running on its threads may call Update().
HttpClient::~HttpClient() {
    _worker->Stop();
    _worker.reset();
    _callbacks.clear();
}

RequestId HttpClient::Register(CompletionCallback onComplete, ProgressCallback onProgress) {
    std::lock_guard lock(_mutex);
    const auto id = _nextId++;
    _callbacks.emplace(id, Callbacks{std::move(onComplete), std::move(onProgress)});
    return id;
}

RequestId HttpClient::Fetch(MemoryRequest request, CompletionCallback onComplete, ProgressCallback onProgress) {
    // Registered before the transfer starts: a very quick completion would otherwise find no entry
    // in Update and be lost.
    const auto id = Register(std::move(onComplete), std::move(onProgress));
    _worker->Start(std::make_unique<Transfer>(id, std::move(request), _settings));
    return id;
}

RequestId HttpClient::Download(FileRequest request, CompletionCallback onComplete, ProgressCallback onProgress) {
    const auto id = Register(std::move(onComplete), std::move(onProgress));
    _worker->Start(std::make_unique<Transfer>(id, std::move(request), _settings));
    return id;
}

void HttpClient::Cancel(RequestId id) {
    {
        std::lock_guard lock(_mutex);
        // Erasing the entry is what silences the callbacks; the worker is told afterwards, without
        // the lock. An unknown id ends here.
        if (_callbacks.erase(id) == 0) return;
    }
    _worker->Cancel(std::span(&id, 1));
}

void HttpClient::CancelAll() {
    std::vector<RequestId> ids;
    {
        std::lock_guard lock(_mutex);
        ids.reserve(_callbacks.size());
        // The ids are collected and the map cleared under one lock, so a request registered later
        // is not cancelled with them.
        for (const auto& entry : _callbacks) ids.push_back(entry.first);
        _callbacks.clear();
    }
    _worker->Cancel(ids);
}

std::size_t HttpClient::PendingCount() const {
    std::lock_guard lock(_mutex);
    return _callbacks.size();
}

// Callbacks are taken out under the lock and called without it: they may make, cancel or wait for requests.
void HttpClient::Update() {
    auto reports = _worker->TakeReports();
    for (const auto& [id, progress] : reports.progress) {
        ProgressCallback onProgress;
        {
            std::lock_guard lock(_mutex);
            const auto found = _callbacks.find(id);
            // Looked up afresh for each report, since a callback run earlier in this loop may have
            // cancelled this request.
            if (found == _callbacks.end()) continue;
            // Copied, not moved, because later progress of the same request needs it again.
            onProgress = found->second.onProgress;
        }
        if (onProgress) onProgress(progress);
    }
    for (auto& completion : reports.completions) {
        CompletionCallback onComplete;
        {
            std::lock_guard lock(_mutex);
            const auto found = _callbacks.find(completion.id);
            if (found == _callbacks.end()) continue;
            onComplete = std::move(found->second.onComplete);
            // Removed before the call, so PendingCount no longer includes the request inside its
            // own completion callback.
            _callbacks.erase(found);
        }
        if (onComplete) onComplete(std::move(completion.result));
    }
}

}  // namespace Kelvane::Net
