/*
 * Makes the transport's callback interface a blocking call for a worker thread, and tries up to
 * two URLs with it. Each try waits on a promise that the transport's callback fulfils; a failed
 * answer, or none in time, turns into an exception. That exception moves the fetch from the main
 * URL to the fallback, and when no further URL may be tried, one IOException carries the messages
 * collected so far.
 */
#include "Platform/Packages/Internal/RemoteFetch.h"

#include <fmt/format.h>

#include <chrono>
#include <future>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Packages::Internal {

namespace {

// Defeats caches between the client and the server for files that change under the same name.
std::string WithTimeTicks(std::string url) {
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // A URL that already has a query is extended, not given a second '?': "a/v.txt" becomes
    // "a/v.txt?t=1700000000000", "a/v.txt?x=1" becomes "a/v.txt?x=1&t=1700000000000".
    url += url.find('?') == std::string::npos ? '?' : '&';
    return url + "t=" + std::to_string(ticks);
}

// Waits (on the calling worker) for the transport's answer; a transport that never answers is given up on a
// little after the timeout.
std::vector<std::uint8_t> FetchNow(const IRemoteFileSource& source, const std::string& url, int timeoutSeconds,
                                   const std::shared_ptr<RemoteCancellation>& cancellation) {
    // Shared with the callback, because an answer may still come after this function has given up
    // and returned.
    auto answer = std::make_shared<std::promise<RemoteFetchResult>>();
    auto future = answer->get_future();
    source.Fetch(
        url, timeoutSeconds, [answer](RemoteFetchResult result) { answer->set_value(std::move(result)); },
        cancellation);
    // With a timeout of 60 the wait lasts up to 70 seconds, which leaves the transport time to
    // report its own timeout first.
    if (future.wait_for(std::chrono::seconds(timeoutSeconds + 10)) != std::future_status::ready)
        throw IOException(fmt::format("'{}' got no answer within {} seconds", url, timeoutSeconds));
    auto result = future.get();
    if (!result.succeeded) throw IOException(result.error);
    return std::move(result.bytes);
}

}  // namespace

std::vector<std::uint8_t> FetchPackageFile(const IRemoteFileSource* source, const IRemoteServices* remote,
                                           const std::string& packageName, const std::string& fileName,
                                           int timeoutSeconds, const std::shared_ptr<RemoteCancellation>& cancellation,
                                           bool appendTimeTicks) {
    if (source == nullptr || remote == nullptr)
        throw IOException(fmt::format("Package '{}': '{}' cannot be fetched from the server: {}.", packageName,
                                      fileName,
                                      source == nullptr ? "this build has no remote file source"
                                                        : "the package was opened without remote services"));
    // Applied at each try, so the plain URLs remain for the comparison below and the fallback gets
    // a tick of its own.
    const auto decorate = [&](std::string url) { return appendTimeTicks ? WithTimeTicks(std::move(url)) : url; };
    const auto mainUrl = remote->GetRemoteMainURL(fileName);
    const auto fallbackUrl = remote->GetRemoteFallbackURL(fileName);
    std::string mainError;
    try {
        return FetchNow(*source, decorate(mainUrl), timeoutSeconds, cancellation);
    } catch (const std::exception& error) {
        mainError = MessageOf(error);
    }
    // A fallback equal to the main URL would only repeat the failure. `cancellation` may be null,
    // which counts as not cancelled.
    if (fallbackUrl.empty() || fallbackUrl == mainUrl || (cancellation && cancellation->IsCancelled()))
        throw IOException(fmt::format("Package '{}': '{}' could not be fetched from the server: {}", packageName,
                                      fileName, mainError));
    try {
        return FetchNow(*source, decorate(fallbackUrl), timeoutSeconds, cancellation);
    } catch (const std::exception& error) {
        throw IOException(fmt::format("Package '{}': '{}' could not be fetched from the server: {}; the fallback "
                                      "URL failed too: {}",
                                      packageName, fileName, mainError, MessageOf(error)));
    }
}

}  // namespace Kelvane::Packages::Internal
