#include "Platform/Net/HttpErrors.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstring>

namespace Kelvane::Net {

namespace {

// A status outside this list gives an empty phrase, and HttpStatusError then leaves it out: 418
// becomes "HTTP 418 for <url>".
std::string_view ReasonPhrase(long status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 410: return "Gone";
        case 412: return "Precondition Failed";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return {};
    }
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string HttpStatusError(long status, std::string_view url) {
    const auto reason = ReasonPhrase(status);
    if (reason.empty()) return fmt::format("HTTP {} for {}", status, url);
    return fmt::format("HTTP {} {} for {}", status, reason, url);
}

std::string TransportError(int curlCode, std::string_view detail, long osErrno, std::string_view url) {
    const std::string_view summary = curl_easy_strerror(static_cast<CURLcode>(curlCode));
    // The detail is preferred as the more specific text; without one the summary stands alone, and
    // the check below finds it already there.
    std::string text(detail.empty() ? summary : detail);
    // With the detail "Recv failure: Connection reset by peer", the summary "Failure when
    // receiving data from the peer" is not contained and goes in front. The system's text for
    // ECONNRESET is contained, so it is not added again.
    if (!Contains(text, summary)) text = fmt::format("{}: {}", summary, text);
    // Zero means no system error was recorded; its strerror text would read as a success.
    if (osErrno != 0) {
        const std::string_view system = std::strerror(static_cast<int>(osErrno));
        if (!Contains(text, system)) text = fmt::format("{}: {}", text, system);
    }
    return fmt::format("{} for {}", text, url);
}

std::string_view HostOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    auto host = url.substr(scheme + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return host;
}

std::string TooSlowError(std::size_t minBytesPerSecond, int windowSeconds, std::string_view url) {
    return fmt::format("Transfer too slow: fewer than {} bytes a second for {} seconds from {} for {}",
                       minBytesPerSecond, windowSeconds, HostOf(url), url);
}

std::string CertificateError(std::string_view detail, std::string_view url) {
    return fmt::format(
        "The HTTPS certificate of {} was refused ({}); the server needs a valid certificate for that "
        "name from an authority the launcher trusts (the system's store, or the caBundle setting) for {}",
        HostOf(url), detail, url);
}

std::string SizeMismatchError(const std::filesystem::path& file, std::uint64_t expected, std::uint64_t actual) {
    return fmt::format("Size mismatch for {}: expected {} bytes, got {}", file.filename().string(), expected, actual);
}

std::string HashMismatchError(const std::filesystem::path& file, std::string_view expected, std::string_view actual) {
    return fmt::format("SHA-256 mismatch for {}: expected {}, got {}", file.filename().string(), expected, actual);
}

// Takes the errno value as an argument, so the caller must save it before another call can change
// it.
std::string WriteError(const std::filesystem::path& file, int error) {
    return fmt::format("Could not write {}: {}", file.string(), std::strerror(error));
}

}  // namespace Kelvane::Net
