#pragma once
// The package manager's remote file source over HTTP(S). Fetch blocks its caller (a manager worker) while a
// thread of the source's own runs the HttpClient and its Update(); requests and answers cross between them
// through a small queue. A failed fetch raises IOException with the client's text ("HTTP 404 Not Found for
// <url>", libcurl's "Connection refused", "Timeout was reached", ...), which the launcher's network-failure
// classifier reads.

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

    // Thread-safe; blocks until the body is in, the request failed or the source is closed.
    std::vector<std::uint8_t> Fetch(const std::string& url, int timeoutSeconds) const;
    // The manager's form: the blocking fetch on the calling worker, answered from inside it.
    void Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done) const override;

    // Cancels every transfer at once: fetches waiting now and every later one fail with OperationCanceledException
    // naming the URL. Thread-safe, idempotent.
    void Close();

private:
    struct Channel;
    // The owner thread: the only one that touches the client.
    static void RunClient(const Net::HttpSettings& settings, const std::shared_ptr<Channel>& channel);

    std::shared_ptr<Channel> _channel;
    std::thread _owner;
};

}  // namespace Kelvane::Packages
