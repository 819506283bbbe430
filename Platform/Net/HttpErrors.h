#pragma once
// The texts of failed transfers. Each names its cause in words a person and a failure classifier both read:
// the HTTP status, libcurl's own error text with the system's, or the file whose bytes did not match.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Kelvane::Net {

// "HTTP 404 Not Found for <url>".
std::string HttpStatusError(long status, std::string_view url);
// libcurl's text for `curlCode`, its detail and the system's error, then " for <url>", e.g.
// "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server: Connection refused for <url>".
std::string TransportError(int curlCode, std::string_view detail, long osErrno, std::string_view url);
// "Transfer too slow: fewer than 64 bytes a second for 30 seconds from <host> for <url>".
std::string TooSlowError(std::size_t minBytesPerSecond, int windowSeconds, std::string_view url);
// "The HTTPS certificate of <host> was refused (<libcurl's detail>); ... for <url>".
std::string CertificateError(std::string_view detail, std::string_view url);
// "<host>:<port>" of an http(s) URL; the URL itself when it has none.
std::string_view HostOf(std::string_view url);
std::string SizeMismatchError(const std::filesystem::path& file, std::uint64_t expected, std::uint64_t actual);
std::string HashMismatchError(const std::filesystem::path& file, std::string_view expected, std::string_view actual);
// "Could not write <path>: <the system's error>".
std::string WriteError(const std::filesystem::path& file, int error);

}  // namespace Kelvane::Net
