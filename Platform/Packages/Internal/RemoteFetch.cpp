#include "Platform/Packages/Internal/RemoteFetch.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>

#include "Platform/Async/CompletionSource.h"
#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/TransferException.h"
#include "Platform/Packages/VersionQuery.h"

namespace Kelvane::Packages::Internal {

namespace {

// One URL: the source answers on whatever thread it likes, the answer comes back through the scheduler.
Async::Task<RemoteFetchResult> FetchOnce(const IRemoteFileSource& source, std::string url, int timeoutSeconds,
                                         std::shared_ptr<RemoteCancellation> cancellation) {
    Async::CompletionSource<RemoteFetchResult> answer;
    source.Fetch(
        url, timeoutSeconds, [answer](RemoteFetchResult result) { answer.PostResult(std::move(result)); },
        std::move(cancellation));
    auto answered = answer.GetTask();
    co_return co_await answered;
}

// One download: its result in the form of a fetch's (no bytes).
Async::Task<RemoteFetchResult> DownloadOnce(const IRemoteFileSource& source, RemoteDownloadRequest request) {
    Async::CompletionSource<RemoteFetchResult> answer;
    source.Download(std::move(request), nullptr, [answer](RemoteDownloadResult result) {
        answer.PostResult(RemoteFetchResult{.succeeded = result.succeeded,
                                            .bytes = {},
                                            .error = std::move(result.error),
                                            .kind = result.kind,
                                            .httpStatus = result.httpStatus});
    });
    auto answered = answer.GetTask();
    co_return co_await answered;
}

// One URL tried by the caller's way of fetching it.
using Attempt = std::function<Async::Task<RemoteFetchResult>(std::string url)>;

// The main URL, then the fallback URL when that fails (unless cancelled, or there is no other).
Async::Task<RemoteFetchResult> MainThenFallback(const IRemoteServices& remote, const std::string& packageName,
                                                const std::string& fileName, const Attempt& attempt,
                                                const std::shared_ptr<RemoteCancellation>& cancellation) {
    const auto mainUrl = remote.GetRemoteMainURL(fileName);
    const auto fallbackUrl = remote.GetRemoteFallbackURL(fileName);
    // Each task is made before it is awaited: GCC 12 mishandles temporaries in an awaited expression.
    auto mainFetch = attempt(mainUrl);
    auto fromMain = co_await mainFetch;
    if (fromMain.succeeded) co_return fromMain;
    if (fallbackUrl.empty() || fallbackUrl == mainUrl || (cancellation && cancellation->IsCancelled()))
        throw Net::TransferException(fmt::format("Package '{}': '{}' could not be fetched from the server: {}",
                                                 packageName, fileName, fromMain.error),
                                     fromMain.kind, fromMain.httpStatus);
    auto fallbackFetch = attempt(fallbackUrl);
    auto fromFallback = co_await fallbackFetch;
    if (fromFallback.succeeded) co_return fromFallback;
    throw Net::TransferException(fmt::format("Package '{}': '{}' could not be fetched from the server: {}; the "
                                             "fallback URL failed too: {}",
                                             packageName, fileName, fromMain.error, fromFallback.error),
                                 fromFallback.kind, fromFallback.httpStatus);
}

void RequireSource(const IRemoteFileSource* source, const IRemoteServices* remote, const std::string& packageName,
                   const std::string& fileName) {
    if (source == nullptr || remote == nullptr)
        throw IOException(fmt::format("Package '{}': '{}' cannot be fetched from the server: {}.", packageName,
                                      fileName,
                                      source == nullptr ? "this build has no remote file source"
                                                        : "the package was opened without remote services"));
}

}  // namespace

Async::Task<std::vector<std::uint8_t>> FetchPackageFile(std::shared_ptr<const IRemoteFileSource> source,
                                                        const IRemoteServices* remote, std::string packageName,
                                                        std::string fileName, int timeoutSeconds,
                                                        std::shared_ptr<RemoteCancellation> cancellation,
                                                        std::optional<std::chrono::seconds> timeTicksStep) {
    RequireSource(source.get(), remote, packageName, fileName);
    const Attempt attempt = [&](std::string url) {
        if (timeTicksStep) url = WithTimeTicks(std::move(url), *timeTicksStep, std::chrono::system_clock::now());
        return FetchOnce(*source, std::move(url), timeoutSeconds, cancellation);
    };
    auto fetch = MainThenFallback(*remote, packageName, fileName, attempt, cancellation);
    auto fetched = co_await fetch;
    co_return std::move(fetched.bytes);
}

Async::Task<> DownloadPackageFile(std::shared_ptr<const IRemoteFileSource> source, const IRemoteServices* remote,
                                  std::string packageName, std::string fileName, std::filesystem::path target,
                                  std::uint64_t expectedSize, std::string expectedSha256, int timeoutSeconds,
                                  std::shared_ptr<RemoteCancellation> cancellation) {
    RequireSource(source.get(), remote, packageName, fileName);
    const Attempt attempt = [&](std::string url) {
        return DownloadOnce(*source, RemoteDownloadRequest{.url = std::move(url),
                                                           .target = target,
                                                           .expectedSize = expectedSize,
                                                           .expectedSha256 = expectedSha256,
                                                           .timeoutSeconds = timeoutSeconds,
                                                           .cancellation = cancellation});
    };
    auto download = MainThenFallback(*remote, packageName, fileName, attempt, cancellation);
    co_await download;
}

}  // namespace Kelvane::Packages::Internal
