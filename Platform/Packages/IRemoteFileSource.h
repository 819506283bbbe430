#pragma once
// The transport that fetches the bytes at a URL for the package manager's cache file system. Fetch is called on
// the manager's worker threads, several at once, so implementations are thread-safe; the answer may come from
// any thread (the transport's own, a main-thread update, or inside Fetch itself).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Kelvane::Packages {

struct RemoteFetchResult {
    bool succeeded = false;
    std::vector<std::uint8_t> bytes;
    // When failed: English, naming the URL and the cause (the status code of a refused request, the transport's
    // error), kept whole so the launcher can tell network failures apart.
    std::string error;
};

using RemoteFetchCallback = std::function<void(RemoteFetchResult)>;

class IRemoteFileSource {
public:
    virtual ~IRemoteFileSource() = default;

    // Starts fetching the whole body at `url`; `done` is called exactly once, within about `timeoutSeconds`.
    virtual void Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done) const = 0;

protected:
    IRemoteFileSource() = default;
    IRemoteFileSource(const IRemoteFileSource&) = default;
    IRemoteFileSource& operator=(const IRemoteFileSource&) = default;
};

}  // namespace Kelvane::Packages
