#include "Platform/Packages/IRemoteFileSource.h"

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/HttpErrors.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Files/AtomicFile.h"

namespace Kelvane::Packages {

namespace {
// The whole body checked and written; the failure otherwise.
RemoteDownloadResult Store(const RemoteDownloadRequest& request, const std::vector<std::uint8_t>& bytes) {
    using Net::TransferErrorKind;
    if (bytes.size() != request.expectedSize)
        return {.succeeded = false,
                .error = Net::SizeMismatchError(request.target, request.expectedSize, bytes.size()),
                .kind = TransferErrorKind::SizeMismatch};
    const auto actual = Net::Sha256::Hex(bytes);
    if (actual != request.expectedSha256)
        return {.succeeded = false,
                .error = Net::HashMismatchError(request.target, request.expectedSha256, actual),
                .kind = TransferErrorKind::HashMismatch};
    try {
        Zeltra::AtomicFile::Write(request.target, bytes);
    } catch (const std::exception& error) {
        return {.succeeded = false, .error = MessageOf(error), .kind = TransferErrorKind::DiskWrite};
    }
    return {.succeeded = true, .error = {}};
}
}  // namespace

void IRemoteFileSource::Download(RemoteDownloadRequest request, RemoteDownloadProgress progress,
                                 RemoteDownloadCallback done) const {
    auto cancellation = request.cancellation;
    const auto cancelled = [cancellation] { return cancellation && cancellation->IsCancelled(); };
    if (cancelled())
        return done({.succeeded = false,
                     .error = RemoteCancellation::CancelledError(request.url),
                     .kind = Net::TransferErrorKind::Cancelled});
    const auto url = request.url;
    const auto timeout = request.timeoutSeconds;
    auto answer = [request = std::move(request), progress = std::move(progress), done = std::move(done),
                   cancelled](RemoteFetchResult fetched) {
        if (cancelled())
            return done({.succeeded = false,
                         .error = RemoteCancellation::CancelledError(request.url),
                         .kind = Net::TransferErrorKind::Cancelled});
        if (!fetched.succeeded)
            return done({.succeeded = false,
                         .error = std::move(fetched.error),
                         .kind = fetched.kind,
                         .httpStatus = fetched.httpStatus});
        if (progress) progress(fetched.bytes.size());
        done(Store(request, fetched.bytes));
    };
    Fetch(url, timeout, std::move(answer), std::move(cancellation));
}

void IRemoteFileSource::FetchRange(const std::string& url, std::uint64_t, std::uint64_t, int, RemoteFetchCallback done,
                                   std::shared_ptr<RemoteCancellation>) const {
    done({.succeeded = false,
          .bytes = {},
          .error = url + " cannot be fetched by byte ranges: the remote file source fetches whole "
                         "files only"});
}

}  // namespace Kelvane::Packages
