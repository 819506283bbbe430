#pragma once
// The package manager's remote file source over HTTP(S). It has no thread of its own: the HttpClient's transport
// threads drive it, running the client's Update() whenever the client has something for it, so each `done` (and
// a download's progress) is called on a transport thread, once; the package manager posts the answer to the main
// thread. A failed fetch keeps the client's text ("HTTP 404 Not Found for <url>", libcurl's "Connection refused",
// "Timeout was reached", ...), which the launcher's network-failure classifier reads.

#include <memory>

#include "Platform/Net/Fetch.h"
#include "Platform/Net/HttpSettings.h"
#include "Platform/Packages/IRemoteFileSource.h"

namespace Kelvane::Net {
class HttpClient;
}

namespace Kelvane::Packages {

class HttpRemoteFileSource final : public IRemoteFileSource {
public:
    // `settings` bound every fetch: connecting, the stall limit (no byte for that long fails the fetch), the
    // largest body, the certificate store.
    explicit HttpRemoteFileSource(Net::HttpSettings settings = {});
    // Close(), then the client's threads end.
    ~HttpRemoteFileSource() override;
    HttpRemoteFileSource(const HttpRemoteFileSource&) = delete;
    HttpRemoteFileSource& operator=(const HttpRemoteFileSource&) = delete;

    // Thread-safe. `done` is called once: from a transport thread with the body or the failure, or at once when
    // the source is closed. The cancellation stops the fetch as it stops a download (below).
    void Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done,
               std::shared_ptr<RemoteCancellation> cancellation) const override;
    // As Fetch, asking for the bytes `first` to `last` only.
    void FetchRange(const std::string& url, std::uint64_t first, std::uint64_t last, int timeoutSeconds,
                    RemoteFetchCallback done, std::shared_ptr<RemoteCancellation> cancellation) const override;
    // Streams to the target's part, hashing as the bytes arrive, and resumes a kept part (HttpClient::Download);
    // `progress` and `done` run on a transport thread. The request's cancellation stops the transfer (its
    // connection closes) and answers it cancelled on the cancelling thread; neither callback of the client runs
    // after that.
    void Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                  RemoteDownloadCallback done) const override;

    // Cancels every transfer at once: fetches waiting now and every later one fail with "The remote file source
    // was closed before <url> was fetched." Thread-safe, idempotent.
    void Close();

private:
    struct PendingFetch;
    struct Requests;
    void FetchInMemory(Net::MemoryRequest request, RemoteFetchCallback done,
                       std::shared_ptr<RemoteCancellation> cancellation) const;
    // Hands a request to the client, or refuses it at once when the source is closed.
    void Start(PendingFetch fetch) const;

    std::shared_ptr<Requests> _requests;
    std::unique_ptr<Net::HttpClient> _client;
};

}  // namespace Kelvane::Packages
