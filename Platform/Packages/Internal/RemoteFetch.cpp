#include "Platform/Packages/Internal/RemoteFetch.h"

#include <fmt/format.h>

#include <chrono>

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

}  // namespace

Async::Task<std::vector<std::uint8_t>> FetchPackageFile(std::shared_ptr<const IRemoteFileSource> source,
                                                        const IRemoteServices* remote, std::string packageName,
                                                        std::string fileName, int timeoutSeconds,
                                                        std::shared_ptr<RemoteCancellation> cancellation,
                                                        std::optional<std::chrono::seconds> timeTicksStep) {
    if (source == nullptr || remote == nullptr)
        throw IOException(fmt::format("Package '{}': '{}' cannot be fetched from the server: {}.", packageName,
                                      fileName,
                                      source == nullptr ? "this build has no remote file source"
                                                        : "the package was opened without remote services"));
    const auto decorate = [&](std::string url) {
        return timeTicksStep ? WithTimeTicks(std::move(url), *timeTicksStep, std::chrono::system_clock::now()) : url;
    };
    const auto mainUrl = remote->GetRemoteMainURL(fileName);
    const auto fallbackUrl = remote->GetRemoteFallbackURL(fileName);
    // Each task is made before it is awaited: GCC 12 mishandles temporaries in an awaited expression.
    auto mainFetch = FetchOnce(*source, decorate(mainUrl), timeoutSeconds, cancellation);
    auto fromMain = co_await mainFetch;
    if (fromMain.succeeded) co_return std::move(fromMain.bytes);
    if (fallbackUrl.empty() || fallbackUrl == mainUrl || (cancellation && cancellation->IsCancelled()))
        throw Net::TransferException(fmt::format("Package '{}': '{}' could not be fetched from the server: {}",
                                                 packageName, fileName, fromMain.error),
                                     fromMain.kind, fromMain.httpStatus);
    auto fallbackFetch = FetchOnce(*source, decorate(fallbackUrl), timeoutSeconds, cancellation);
    auto fromFallback = co_await fallbackFetch;
    if (fromFallback.succeeded) co_return std::move(fromFallback.bytes);
    throw Net::TransferException(fmt::format("Package '{}': '{}' could not be fetched from the server: {}; the "
                                             "fallback URL failed too: {}",
                                             packageName, fileName, fromMain.error, fromFallback.error),
                                 fromFallback.kind, fromFallback.httpStatus);
}

}  // namespace Kelvane::Packages::Internal
