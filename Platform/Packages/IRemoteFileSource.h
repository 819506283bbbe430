#pragma once
// The transport that fetches the bytes at a URL for the package manager's cache file system. The manager calls it
// on the main thread, and downloads from the executor's threads and the transport's own (a try that ends starts
// the next), so implementations are thread-safe; the answer may come from any thread (the transport's own, or
// inside the call itself), and the manager posts it to the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Net/TransferException.h"
#include "Platform/Packages/RemoteCancellation.h"

namespace Kelvane::Packages {

struct RemoteFetchResult {
    bool succeeded = false;
    std::vector<std::uint8_t> bytes;
    // When failed: English, naming the URL and the cause (the status code of a refused request, the transport's
    // error), kept whole so the launcher can tell network failures apart.
    std::string error;
    Net::TransferErrorKind kind = Net::TransferErrorKind::None;  // when failed: what kind of failure
    long httpStatus = 0;                                         // the server's status, when it answered
};

using RemoteFetchCallback = std::function<void(RemoteFetchResult)>;

// A file fetched straight to disk: the bytes go to "<target>.part", are checked against the size and SHA-256,
// and only then renamed onto `target`. A part left by an earlier try is resumed when the server still serves
// the same content.
struct RemoteDownloadRequest {
    std::string url;
    std::filesystem::path target;
    std::uint64_t expectedSize = 0;
    std::string expectedSha256;  // lower-case hex
    int timeoutSeconds = 0;      // 0: only the transport's stall limit
    // Cancelled: the transfer stops promptly and `done` reports RemoteCancellation::CancelledError; the part
    // stays. Empty: the download cannot be cancelled.
    std::shared_ptr<RemoteCancellation> cancellation;
    // As Net::FileRequest::syncBeforeRename: false lets the target's name be given before its bytes are on
    // disk, for a cache that checks every file before its first use in a run.
    bool syncBeforeRename = true;
};

struct RemoteDownloadResult {
    bool succeeded = false;
    std::string error;  // as RemoteFetchResult::error; a size or hash mismatch and a failed write name the file
    std::uint64_t resumedFrom = 0;                               // bytes kept from an earlier try
    Net::TransferErrorKind kind = Net::TransferErrorKind::None;  // as RemoteFetchResult
    long httpStatus = 0;
};

using RemoteDownloadCallback = std::function<void(RemoteDownloadResult)>;
// Bytes of the file on disk so far, resumed bytes included; called from any thread.
using RemoteDownloadProgress = std::function<void(std::uint64_t bytesReceived)>;

class IRemoteFileSource {
public:
    virtual ~IRemoteFileSource() = default;

    // Starts fetching the whole body at `url`; `done` is called exactly once, within about `timeoutSeconds`.
    // `cancellation` (may be empty) stops the fetch promptly; `done` then reports
    // RemoteCancellation::CancelledError.
    virtual void Fetch(const std::string& url, int timeoutSeconds, RemoteFetchCallback done,
                       std::shared_ptr<RemoteCancellation> cancellation) const = 0;

    // Starts fetching the bytes `first` to `last` (inclusive) at `url` into memory with a Range request; `done` is
    // called once, with the result's httpStatus 206 when the server sent the range (200: it sent the whole body).
    // This default refuses at once: the source fetches no ranges, and callers download whole files instead.
    virtual void FetchRange(const std::string& url, std::uint64_t first, std::uint64_t last, int timeoutSeconds,
                            RemoteFetchCallback done, std::shared_ptr<RemoteCancellation> cancellation) const;

    // Starts fetching `request.url` to `request.target`; `done` is called exactly once. This default fetches
    // the whole body into memory, checks it and writes the target atomically (no resume); transports that
    // can stream override it. Cancelled, it stores nothing and answers cancelled as soon as the fetch returns.
    virtual void Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                          RemoteDownloadCallback done) const;

protected:
    IRemoteFileSource() = default;
    IRemoteFileSource(const IRemoteFileSource&) = default;
    IRemoteFileSource& operator=(const IRemoteFileSource&) = default;
};

}  // namespace Kelvane::Packages
