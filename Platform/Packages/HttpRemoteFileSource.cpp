/*
 * Lets callers on other threads use an HttpClient that a single owner thread runs. Fetch and
 * Download wrap a request as a PendingFetch, and Start queues it in the shared Channel and wakes
 * the owner. RunClient sends what is queued, carries out cancels and lets the client report;
 * results return through done. Once the channel is closed, requests are refused instead: queued
 * ones by the closing thread, running ones by the owner, later ones by the thread that asks.
 */
#include "Platform/Packages/HttpRemoteFileSource.h"

#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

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
    // Hands the request to the client (owner thread).
    std::function<Net::RequestId(Net::HttpClient& client, Net::CompletionCallback onComplete)> send;
    std::function<void(Net::FetchResult result)> done;
    std::shared_ptr<RemoteCancellation> cancellation;
    Net::RequestId id{};  // the client's, once sent (owner thread)

    void Answer(Net::FetchResult result) const { done(std::move(result)); }
    void Refuse(std::string error) const {
        Net::FetchResult result;
        result.error = std::move(error);
        done(std::move(result));
    }
};

struct HttpRemoteFileSource::Channel {
    using Queue = std::deque<std::shared_ptr<PendingFetch>>;

    std::mutex mutex;
    std::condition_variable wake;  // the owner thread: new requests, cancels, the client's reports, or closed
    Queue requests;
    // Weak, so a cancel that arrives after the answer does not keep the finished request alive.
    std::vector<std::weak_ptr<PendingFetch>> cancels;
    bool reportsWaiting = false;  // the client has something for its Update()
    bool closed = false;
    std::string brokenBecause;  // why the client could not run; empty when closed on purpose

    // Under the lock.
    std::string Refusal(const std::string& url) const {
        if (!brokenBecause.empty()) return CannotFetch(url, brokenBecause);
        return fmt::format("The remote file source was closed before {} was fetched.", url);
    }

    // Refuses each of `pendings` (the answers are given outside the lock: `done` may fetch again).
    void RefuseAll(const Queue& pendings) {
        // Refusal reads brokenBecause and needs the lock, so the texts are made first; errors[i]
        // belongs to pendings[i].
        std::vector<std::string> errors;
        {
            std::lock_guard lock(mutex);
            for (const auto& pending : pendings) errors.push_back(Refusal(pending->url));
        }
        for (std::size_t i = 0; i < pendings.size(); ++i) pendings[i]->Refuse(std::move(errors[i]));
    }

    // Ends the channel: nothing more is taken, and what waits in the queue is refused.
    void Close(std::string reason) {
        Queue waiting;
        {
            std::lock_guard lock(mutex);
            // The first close wins: after a client failure, the destructor's Close leaves that
            // failure as the reason.
            if (closed) return;
            closed = true;
            brokenBecause = std::move(reason);
            // Emptied under the same lock that sets closed, so no request can slip in between and
            // stay unanswered.
            waiting.swap(requests);
        }
        wake.notify_all();
        RefuseAll(waiting);
    }
};

// _channel has to be declared before _owner, because the thread's lambda copies it. The exception
// is caught since one leaving a thread's function ends the process; it becomes the reason given to
// waiting and later requests.
HttpRemoteFileSource::HttpRemoteFileSource(Net::HttpSettings settings)
    : _channel(std::make_shared<Channel>()), _owner([settings, channel = _channel] {
          try {
              RunClient(settings, channel);
          } catch (const std::exception& error) {
              channel->Close("the HTTP client failed: " + MessageOf(error));
          }
      }) {}

// Close wakes the owner so that it leaves its loop and the join can end. This must not run on the
// owner thread, for instance from a callback there, as a thread cannot join itself.
HttpRemoteFileSource::~HttpRemoteFileSource() {
    Close();
    _owner.join();
}

void HttpRemoteFileSource::Close() { _channel->Close({}); }

void HttpRemoteFileSource::Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done,
                                 std::shared_ptr<RemoteCancellation> cancellation) const {
    Start(PendingFetch{
        url,
        [url, timeoutSeconds](Net::HttpClient& client, Net::CompletionCallback onComplete) {
            return client.Fetch(Net::MemoryRequest{url, timeoutSeconds}, std::move(onComplete));
        },
        [done = std::move(done)](Net::FetchResult result) {
            done({.succeeded = result.succeeded,
                  .bytes = std::vector<std::uint8_t>(result.body.begin(), result.body.end()),
                  .error = std::move(result.error)});
        },
        std::move(cancellation)});
}

void HttpRemoteFileSource::Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                                    RemoteDownloadCallback done) const {
    // Copied out first, because the send lambda below takes the whole request by move.
    auto url = request.url;
    auto cancellation = request.cancellation;
    Start(PendingFetch{
        std::move(url),
        [request = std::move(request), progress = std::move(progress)](Net::HttpClient& client,
                                                                       Net::CompletionCallback onComplete) {
            // Stays empty when there is no progress callback, so the client is not given a wrapper
            // with nothing to call.
            Net::ProgressCallback onProgress;
            if (progress) onProgress = [progress](const Net::FetchProgress& now) { progress(now.bytesReceived); };
            return client.Download(Net::FileRequest{.url = request.url,
                                                    .target = request.target,
                                                    .expectedSize = request.expectedSize,
                                                    .expectedSha256 = request.expectedSha256,
                                                    .timeoutSeconds = request.timeoutSeconds,
                                                    .syncBeforeRename = request.syncBeforeRename},
                                   std::move(onComplete), std::move(onProgress));
        },
        [done = std::move(done)](Net::FetchResult result) {
            done({.succeeded = result.succeeded, .error = std::move(result.error), .resumedFrom = result.resumedFrom});
        },
        std::move(cancellation)});
}

// On a closed channel the refusal is given on the calling thread, so done can run before Fetch or
// Download returns.
void HttpRemoteFileSource::Start(PendingFetch fetch) const {
    auto pending = std::make_shared<PendingFetch>(std::move(fetch));
    {
        std::unique_lock lock(_channel->mutex);
        if (!_channel->closed) {
            _channel->requests.push_back(pending);
            // The cancel callback locks this mutex too, so it has to be free in case OnCancel runs
            // the callback at once.
            lock.unlock();
            _channel->wake.notify_all();
            // After the request is queued, so the owner thread finds it when the cancel comes at once.
            if (pending->cancellation)
                pending->cancellation->OnCancel([channel = std::weak_ptr(_channel), weak = std::weak_ptr(pending)] {
                    if (const auto open = channel.lock()) {
                        {
                            std::lock_guard cancelLock(open->mutex);
                            open->cancels.push_back(weak);
                        }
                        open->wake.notify_all();
                    }
                });
            return;
        }
    }
    _channel->RefuseAll({pending});
}

void HttpRemoteFileSource::RunClient(const Net::HttpSettings& settings, const std::shared_ptr<Channel>& channel) {
    // Leaves just a flag and a wake-up, because Update is called on the owner thread.
    Net::HttpClient client(settings, [weak = std::weak_ptr(channel)] {
        if (const auto open = weak.lock()) {
            {
                std::lock_guard lock(open->mutex);
                open->reportsWaiting = true;
            }
            open->wake.notify_all();
        }
    });
    // Requests sent and not yet answered; the set also keeps them alive for their cancels, which
    // hold them weakly.
    std::set<std::shared_ptr<PendingFetch>> running;
    while (true) {
        Channel::Queue incoming;
        std::vector<std::weak_ptr<PendingFetch>> cancels;
        {
            std::unique_lock lock(channel->mutex);
            channel->wake.wait(lock, [&] {
                return channel->closed || !channel->requests.empty() || !channel->cancels.empty() ||
                       channel->reportsWaiting;
            });
            // Close has already taken and refused the queue, so leaving before the swaps loses no
            // queued request.
            if (channel->closed) break;
            // Taken out in one go so that the mutex is free while callbacks run; a done that calls
            // Fetch locks it again.
            incoming.swap(channel->requests);
            cancels.swap(channel->cancels);
            // Reset before Update runs: a report that arrives during Update sets it again and
            // causes another pass.
            channel->reportsWaiting = false;
        }
        for (auto& pending : incoming) {
            try {
                pending->id = pending->send(client, [pending, &running](Net::FetchResult result) {
                    running.erase(pending);
                    pending->Answer(std::move(result));
                });
                running.insert(pending);
            } catch (const std::exception& error) {
                // A request whose send threw was not added to running; refusing it here lets the
                // rest of the batch go on.
                pending->Refuse(CannotFetch(pending->url, MessageOf(error)));
            }
        }
        // Sent above when it came with its cancel; already answered when it is no longer running.
        for (const auto& weak : cancels) {
            const auto pending = weak.lock();
            // With two cancels of one running request, the first erase returns 1 and leads to the
            // refusal; the second returns 0 and is skipped.
            if (!pending || running.erase(pending) == 0) continue;
            client.Cancel(pending->id);
            pending->Refuse(RemoteCancellation::CancelledError(pending->url));
        }
        client.Update();
    }
    client.CancelAll();
    // What is still in running has had no answer, since completions and cancels remove their
    // request before answering it.
    channel->RefuseAll(Channel::Queue(running.begin(), running.end()));
}

}  // namespace Kelvane::Packages
