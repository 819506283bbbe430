#include "Platform/Packages/HttpRemoteFileSource.h"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/HttpClient.h"

namespace Kelvane::Packages {

namespace {
std::string CannotFetch(const std::string& url, const std::string& reason) {
    return fmt::format("{} cannot be fetched: {}", url, reason);
}
}  // namespace

// One request on its way; `done` is called once, with the client's result or a failed one naming the refusal.
struct HttpRemoteFileSource::PendingFetch {
    std::string url;
    // Hands the request to the client.
    std::function<Net::RequestId(Net::HttpClient& client, Net::CompletionCallback onComplete)> send;
    std::function<void(Net::FetchResult result)> done;
    std::shared_ptr<RemoteCancellation> cancellation;
    Net::RequestId id{};  // the client's, once sent

    void Answer(Net::FetchResult result) const { done(std::move(result)); }
    void Refuse(std::string error, Net::TransferErrorKind kind = Net::TransferErrorKind::None) const {
        Net::FetchResult result;
        result.error = std::move(error);
        result.kind = kind;
        done(std::move(result));
    }
};

// What the client's threads and the callers share: the requests not answered yet. Whoever takes a request out
// answers it (the client's completion, a cancel or the closing), so each is answered once.
struct HttpRemoteFileSource::Requests {
    std::mutex mutex;
    std::map<Net::RequestId, std::shared_ptr<PendingFetch>> running;
    bool closed = false;
    std::string brokenBecause;  // why the client could not be made; empty when it was
    std::mutex updating;        // one Update() at a time, in the order the client's threads ask
    Net::HttpClient* client = nullptr;

    // Under the lock.
    std::string Refusal(const std::string& url) const {
        if (!brokenBecause.empty()) return CannotFetch(url, brokenBecause);
        return fmt::format("The remote file source was closed before {} was fetched.", url);
    }

    std::shared_ptr<PendingFetch> Take(const PendingFetch& pending) {
        std::lock_guard lock(mutex);
        const auto found = running.find(pending.id);
        if (found == running.end() || found->second.get() != &pending) return nullptr;
        auto taken = std::move(found->second);
        running.erase(found);
        return taken;
    }
};

HttpRemoteFileSource::HttpRemoteFileSource(Net::HttpSettings settings) : _requests(std::make_shared<Requests>()) {
    try {
        _client = std::make_unique<Net::HttpClient>(settings, [requests = _requests.get()] {
            std::lock_guard lock(requests->updating);
            requests->client->Update();
        });
        _requests->client = _client.get();
    } catch (const std::exception& error) {
        _requests->closed = true;
        _requests->brokenBecause = "the HTTP client failed: " + MessageOf(error);
    }
}

// The client goes after the requests are refused; its threads, which run Update(), end with it.
HttpRemoteFileSource::~HttpRemoteFileSource() {
    Close();
    _client.reset();
}

void HttpRemoteFileSource::Close() {
    std::vector<std::shared_ptr<PendingFetch>> waiting;
    std::vector<std::string> errors;
    {
        std::lock_guard lock(_requests->mutex);
        if (_requests->closed) return;
        _requests->closed = true;
        for (auto& [id, pending] : _requests->running) {
            errors.push_back(_requests->Refusal(pending->url));
            waiting.push_back(std::move(pending));
        }
        _requests->running.clear();
    }
    _client->CancelAll();
    for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i]->Refuse(std::move(errors[i]));
}

void HttpRemoteFileSource::Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done,
                                 std::shared_ptr<RemoteCancellation> cancellation) const {
    FetchInMemory(Net::MemoryRequest{url, timeoutSeconds}, std::move(done), std::move(cancellation));
}

void HttpRemoteFileSource::FetchRange(const std::string& url, std::uint64_t first, std::uint64_t last,
                                      int timeoutSeconds, RemoteFetchCallback done,
                                      std::shared_ptr<RemoteCancellation> cancellation) const {
    FetchInMemory(Net::MemoryRequest{.url = url, .timeoutSeconds = timeoutSeconds, .range = std::pair{first, last}},
                  std::move(done), std::move(cancellation));
}

void HttpRemoteFileSource::FetchInMemory(Net::MemoryRequest request, RemoteFetchCallback done,
                                         std::shared_ptr<RemoteCancellation> cancellation) const {
    auto url = request.url;
    Start(PendingFetch{std::move(url),
                       [request = std::move(request)](Net::HttpClient& client, Net::CompletionCallback onComplete) {
                           return client.Fetch(request, std::move(onComplete));
                       },
                       [done = std::move(done)](Net::FetchResult result) {
                           done({.succeeded = result.succeeded,
                                 .bytes = std::vector<std::uint8_t>(result.body.begin(), result.body.end()),
                                 .error = std::move(result.error),
                                 .kind = result.kind,
                                 .httpStatus = result.status});
                       },
                       std::move(cancellation)});
}

void HttpRemoteFileSource::Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                                    RemoteDownloadCallback done) const {
    auto url = request.url;
    auto cancellation = request.cancellation;
    Start(PendingFetch{std::move(url),
                       [request = std::move(request),
                        progress = std::move(progress)](Net::HttpClient& client, Net::CompletionCallback onComplete) {
                           Net::ProgressCallback onProgress;
                           if (progress)
                               onProgress = [progress](const Net::FetchProgress& now) { progress(now.bytesReceived); };
                           return client.Download(Net::FileRequest{.url = request.url,
                                                                   .target = request.target,
                                                                   .expectedSize = request.expectedSize,
                                                                   .expectedSha256 = request.expectedSha256,
                                                                   .timeoutSeconds = request.timeoutSeconds,
                                                                   .syncBeforeRename = request.syncBeforeRename},
                                                  std::move(onComplete), std::move(onProgress));
                       },
                       [done = std::move(done)](Net::FetchResult result) {
                           done({.succeeded = result.succeeded,
                                 .error = std::move(result.error),
                                 .resumedFrom = result.resumedFrom,
                                 .kind = result.kind,
                                 .httpStatus = result.status});
                       },
                       std::move(cancellation)});
}

void HttpRemoteFileSource::Start(PendingFetch fetch) const {
    auto pending = std::make_shared<PendingFetch>(std::move(fetch));
    const std::weak_ptr<Requests> requests = _requests;
    std::string refusal;
    {
        // Held while the request is sent: its completion, which may come at once, finds it registered.
        std::lock_guard lock(_requests->mutex);
        if (_requests->closed) {
            refusal = _requests->Refusal(pending->url);
        } else {
            try {
                pending->id =
                    pending->send(*_client, [requests, weak = std::weak_ptr(pending)](Net::FetchResult result) {
                        const auto open = requests.lock();
                        const auto waiting = weak.lock();
                        if (!open || !waiting) return;
                        if (const auto taken = open->Take(*waiting)) taken->Answer(std::move(result));
                    });
                _requests->running.emplace(pending->id, pending);
            } catch (const std::exception& error) {
                refusal = CannotFetch(pending->url, MessageOf(error));
            }
        }
    }
    if (!refusal.empty()) return pending->Refuse(std::move(refusal));
    // After the request is registered, so a cancel that comes at once finds it.
    if (pending->cancellation)
        pending->cancellation->OnCancel([requests, weak = std::weak_ptr(pending)] {
            const auto open = requests.lock();
            const auto waiting = weak.lock();
            if (!open || !waiting) return;
            const auto taken = open->Take(*waiting);
            if (!taken) return;
            open->client->Cancel(taken->id);
            taken->Refuse(RemoteCancellation::CancelledError(taken->url), Net::TransferErrorKind::Cancelled);
        });
}

}  // namespace Kelvane::Packages
