/*
 * Carries a download through a plain in-memory fetch: the answer passes the cancellation and
 * failure checks, then size and SHA-256, and only then reaches the disk. Problems travel as error
 * text, and an empty text means the file was stored.
 */
#include "Platform/Packages/IRemoteFileSource.h"

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/HttpErrors.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Files/AtomicFile.h"

namespace Kelvane::Packages {

namespace {
// The whole body checked and written; the error in words otherwise.
std::string Store(const RemoteDownloadRequest& request, const std::vector<std::uint8_t>& bytes) {
    // The cheap check goes first: 9 bytes against an expected 10 fail without being hashed.
    if (bytes.size() != request.expectedSize)
        return Net::SizeMismatchError(request.target, request.expectedSize, bytes.size());
    const auto actual = Net::Sha256::Hex(bytes);
    if (actual != request.expectedSha256) return Net::HashMismatchError(request.target, request.expectedSha256, actual);
    // A throw from here would leave the fetch's callback before `done` is called, so it becomes
    // text.
    try {
        Zeltra::AtomicFile::Write(request.target, bytes);
    } catch (const std::exception& error) {
        return MessageOf(error);
    }
    return {};
}
}  // namespace

void IRemoteFileSource::Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                                 RemoteDownloadCallback done) const {
    auto cancellation = request.cancellation;
    const auto cancelled = [cancellation] { return cancellation && cancellation->IsCancelled(); };
    if (cancelled()) return done({.succeeded = false, .error = RemoteCancellation::CancelledError(request.url)});
    // Copied out now, because the lambda below moves `request` away before Fetch needs them.
    const auto url = request.url;
    const auto timeout = request.timeoutSeconds;
    auto answer = [request = std::move(request), progress = std::move(progress), done = std::move(done),
                   cancelled](RemoteFetchResult fetched) {
        // Catches a cancel that came too late to stop the fetch.
        if (cancelled()) return done({.succeeded = false, .error = RemoteCancellation::CancelledError(request.url)});
        if (!fetched.succeeded) return done({.succeeded = false, .error = std::move(fetched.error)});
        if (progress) progress(fetched.bytes.size());
        auto error = Store(request, fetched.bytes);
        // Braced initializers run in order, so `error` is tested before it is moved from.
        done({.succeeded = error.empty(), .error = std::move(error)});
    };
    Fetch(url, timeout, std::move(answer), std::move(cancellation));
}

}  // namespace Kelvane::Packages
