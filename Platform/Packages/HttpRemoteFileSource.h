#pragma once
// The package manager's remote file source over HTTP(S). A thread of the source's own runs the HttpClient and
// its Update(); fetches started on the manager's workers reach it through a small queue, and their answers come
// from that thread. A failed fetch keeps the client's text ("HTTP 404 Not Found for <url>", libcurl's
// "Connection refused", "Timeout was reached", ...), which the launcher's network-failure classifier reads.

#include <memory>
#include <thread>

#include "Platform/Net/HttpSettings.h"
#include "Platform/Packages/IRemoteFileSource.h"

namespace Kelvane::Packages {

class HttpRemoteFileSource final : public IRemoteFileSource {
public:
    // `settings` bound every fetch: connecting, the stall limit (no byte for that long fails the fetch), the
    // largest body, the certificate store.
    explicit HttpRemoteFileSource(Net::HttpSettings settings = {});
    // Close(), then the owner thread ends.
    ~HttpRemoteFileSource() override;
    HttpRemoteFileSource(const HttpRemoteFileSource&) = delete;
    HttpRemoteFileSource& operator=(const HttpRemoteFileSource&) = delete;

    // Thread-safe. `done` is called once: from the owner thread with the body or the failure, or at once when the
    // source is closed.
    // The cancellation stops the fetch as it stops a download (below).
    void Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done,
               std::shared_ptr<RemoteCancellation> cancellation) const override;
    // Streams to the target's part, hashing as the bytes arrive, and resumes a kept part (HttpClient::Download);
    // `progress` and `done` run on the source's thread. The request's cancellation stops the transfer on the
    // source's thread (its connection closes) and answers it cancelled; neither callback of the client runs
    // after that.
    void Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                  RemoteDownloadCallback done) const override;

    // Cancels every transfer at once: fetches waiting now and every later one fail with "The remote file source
    // was closed before <url> was fetched." Thread-safe, idempotent.
    void Close();

private:
    struct PendingFetch;
    struct Channel;
    // Hands a request to the owner thread, or refuses it at once when the source is closed.
    void Start(PendingFetch fetch) const;
    // The owner thread: the only one that touches the client.
    static void RunClient(const Net::HttpSettings& settings, const std::shared_ptr<Channel>& channel);

    std::shared_ptr<Channel> _channel;
    std::thread _owner;
};

}  // namespace Kelvane::Packages
