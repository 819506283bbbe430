#include "Runtime/Update/RequestFailure.h"

#include <fmt/format.h>

#include <regex>
#include <string_view>

namespace Kelvane::Core::Update {

namespace {

constexpr std::size_t MaxShownError = 160;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The transport ends each message with " for <url>"; the time ticks a request may carry are dropped.
std::string FirstUrl(const std::string& error) {
    static const std::regex url(R"(https?://[^\s;?]+)");
    std::smatch match;
    return std::regex_search(error, match, url) ? match.str() : std::string();
}

std::string FirstHttpStatus(const std::string& error) {
    static const std::regex status(R"(HTTP \d{3}( [A-Z][A-Za-z -]*[a-z])?(?= for |$))");
    std::smatch match;
    return std::regex_search(error, match, status) ? match.str() : std::string();
}

std::string Shortened(const std::string& text) {
    return text.size() <= MaxShownError ? text : text.substr(0, MaxShownError) + "...";
}

std::string Where(const std::string& url) { return url.empty() ? std::string() : " (" + url + ")"; }

}  // namespace

RequestFailure RequestFailure::Of(std::string error, bool deviceOffline) {
    RequestFailure failure;
    failure.status = FirstHttpStatus(error);
    failure.url = FirstUrl(error);
    if (deviceOffline) {
        failure.kind = Kind::Offline;
    } else if (Contains(error, "resolve host") || Contains(error, "Name or service not known")) {
        failure.kind = Kind::HostNotFound;
    } else if (Contains(error, "Connection refused")) {
        failure.kind = Kind::ConnectionRefused;
    } else if (!failure.status.empty()) {
        failure.kind = Kind::HttpStatus;
    } else if (Contains(error, "Timeout was reached") || Contains(error, "timed out")) {
        failure.kind = Kind::Timeout;
    }
    failure.error = std::move(error);
    return failure;
}

std::string RequestFailure::CauseLine(const std::string& packageName, const std::string& fileWhat) const {
    switch (kind) {
        case Kind::Offline: return "Cause: this device has no network connection; connect it and try again.";
        case Kind::HostNotFound:
            return fmt::format("Cause: host not found{}; check the host name in defaultHostServer.", Where(url));
        case Kind::ConnectionRefused:
            return fmt::format("Cause: connection refused{}; nothing listens there: start the server, or check the "
                               "port in defaultHostServer.",
                               Where(url));
        case Kind::HttpStatus:
            if (status.starts_with("HTTP 404")) {
                return fmt::format("Cause: {} for {}{}: unknown package '{}' on that server; check packageName and "
                                   "that defaultHostServer is the root of the server tree.",
                                   status, fileWhat, Where(url), packageName);
            }
            return fmt::format("Cause: {} for {}{}.", status, fileWhat, Where(url));
        case Kind::Timeout:
            return fmt::format("Cause: the server did not answer in time{}; check the server and the network.",
                               Where(url));
        case Kind::Other: break;
    }
    return "Cause: " + Shortened(error);
}

std::string RequestFailure::LogText() const {
    return fmt::format("URL {}, status {}, error: {}", url.empty() ? "unknown" : url,
                       status.empty() ? "no HTTP answer" : status, error);
}

}  // namespace Kelvane::Core::Update
