#pragma once
// HTTP(S) fetches run on one transport thread (libcurl's multi interface), their disk work on the executor;
// nothing network-related runs on the main thread. Progress and results wait in a queue until Update() hands
// them to the callbacks on the thread that calls it: a frame loop's thread, or a transport thread itself when
// the owner runs Update() from `onReports` (the package manager's remote file source does, and posts each answer
// to the main thread). Fetch, Download, Cancel and CancelAll may be called from any thread.
//
// Downloads to one target run one after another, so a part is never written by two at once.
//
// HTTPS certificates are verified against the system's CA store (or HttpSettings::caBundle); HTTPS speaks HTTP/2
// where the server offers it, and requests to such a server share one connection as streams, while an HTTP/1.1
// server gets one connection a transfer, up to a limit; redirects are followed up to a bound; once
// Cancel returns, the request's callbacks are not called (one already running in Update finishes), and
// destroying the client cancels everything promptly.

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Platform/Net/Fetch.h"
#include "Platform/Net/HttpSettings.h"

namespace Kelvane::Net {

class TransferWorker;

class HttpClient {
public:
    // `onReports` (may be empty) runs on a transport thread when something waits for Update() and nothing did
    // since the last one; it may call Update() itself.
    explicit HttpClient(HttpSettings settings = {}, std::function<void()> onReports = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    RequestId Fetch(MemoryRequest request, CompletionCallback onComplete, ProgressCallback onProgress = {});
    RequestId Download(FileRequest request, CompletionCallback onComplete, ProgressCallback onProgress = {});
    // Neither callback of a cancelled request runs afterwards. A cancelled download keeps its part for a
    // later try. Unknown or finished ids are ignored.
    void Cancel(RequestId id);
    void CancelAll();

    // Runs the callbacks of what moved since the last call: progress first (the latest of each request), then
    // completions, each in the order they happened.
    void Update();

    // Requests whose completion has not been handed out yet.
    std::size_t PendingCount() const;
    const HttpSettings& Settings() const noexcept { return _settings; }

private:
    struct Callbacks {
        CompletionCallback onComplete;
        ProgressCallback onProgress;
    };

    RequestId Register(CompletionCallback onComplete, ProgressCallback onProgress);

    HttpSettings _settings;
    mutable std::mutex _mutex;  // guards the ids and the callbacks
    RequestId _nextId = 1;
    std::unordered_map<RequestId, Callbacks> _callbacks;
    std::unique_ptr<TransferWorker> _worker;
};

}  // namespace Kelvane::Net
