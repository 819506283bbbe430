#include "StaticFiles.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <httplib.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace Kelvane::Cdn {

namespace {

// Upper bound of one read, and of the buffer allocated for it.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::string HttpDate(std::time_t time) {
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[64];
    const auto length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, length);
}

// The whole text must be digits: from_chars takes no sign or leading space here, reports overflow
// as an error, and stops early on "12x", which the end test catches.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// A default-constructed range means unsatisfiable, which Resolve answers with 416; a nullopt from
// ParseRange means the header is ignored.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    bool satisfiable = false;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range; nothing for other forms (several ranges, other units),
// which are answered with the whole file.
std::optional<ByteRange> ParseRange(std::string_view header, std::uint64_t size) {
    if (!header.starts_with("bytes=")) return std::nullopt;
    header.remove_prefix(6);
    const auto dash = header.find('-');
    if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) return std::nullopt;
    const auto firstText = header.substr(0, dash);
    const auto lastText = header.substr(dash + 1);
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (firstText.empty()) {  // the last n bytes
        if (!ParseNumber(lastText, last) || last == 0) return ByteRange{};
        // With size 1000, "bytes=-200" gives 800 to 999 and "bytes=-5000" gives 0 to 999. For an
        // empty file size - 1 wraps, but the range is then marked unsatisfiable.
        return ByteRange{size - std::min(last, size), size - 1, size > 0};
    }
    if (!ParseNumber(firstText, first)) return std::nullopt;
    if (lastText.empty()) {
        // Wraps when size is 0; the test of first against size below then rejects the range.
        last = size - 1;
    } else if (!ParseNumber(lastText, last) || last < first) {
        return std::nullopt;
    }
    if (first >= size) return ByteRange{};
    return ByteRange{first, std::min(last, size - 1), true};
}

// Compares whole segments, so "/a/../b" matches and "/a..b" does not. When no slash is left, min
// turns npos into the path's end, so the last segment is tested too.
bool HasDotSegment(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view segment(path.data() + start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Finds the server's socket by walking the process's open descriptors, with only the port to go
// by. Call it once the server is listening, since sockets that are not yet listening are skipped.
void WidenListenBacklog(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int listening = 0;
        socklen_t length = sizeof listening;
        // The call fails on descriptors that are not sockets and gives 0 for sockets that do not
        // listen.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) continue;
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(&address);
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(&address);
        const int bound = address.ss_family == AF_INET    ? ntohs(ipv4->sin_port)
                          : address.ss_family == AF_INET6 ? ntohs(ipv6->sin6_port)
                                                          : -1;
        if (bound == port) ::listen(fd, SOMAXCONN);  // listen() again on a listening socket sets its backlog
    }
}

// Respond sends a body already cut to the range. Clearing the ranges httplib parsed keeps the
// library from applying them a second time.
void TakeOverRanges(const httplib::Request& request) {
    // The request object belongs to the server's connection loop and is not const there.
    const_cast<httplib::Request&>(request).ranges.clear();
}

StaticFiles::StaticFiles(const std::filesystem::path& root, CachePolicy policy)
    : _root(std::filesystem::canonical(root)), _policy(policy) {
    if (!std::filesystem::is_directory(_root)) {
        throw std::filesystem::filesystem_error("not a directory", root,
                                                std::make_error_code(std::errc::not_a_directory));
    }
}

std::optional<std::filesystem::path> StaticFiles::Locate(const std::string& requestPath) const {
    if (requestPath.empty() || requestPath.front() != '/' || requestPath.find('\0') != std::string::npos ||
        requestPath.find('\\') != std::string::npos || HasDotSegment(requestPath)) {
        return std::nullopt;
    }
    std::error_code error;
    // Resolves symlinks and fails for a path that does not exist. The leading slash is dropped
    // because appending an absolute path would replace the root.
    const auto file = std::filesystem::canonical(_root / requestPath.substr(1), error);
    if (error) return std::nullopt;
    const auto relative = file.lexically_relative(_root);
    // Catches links that lead out of the root. The comparison goes by component: with root
    // /srv/www, the file /srv/www2/a becomes ../www2/a and is refused.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

Answer StaticFiles::Resolve(const httplib::Request& request, bool honourRange) const {
    Answer answer;
    if (HasDotSegment(request.path)) {
        answer.status = 400;
        return answer;
    }
    const auto file = Locate(request.path);
    struct stat info {};
    if (!file || ::stat(file->c_str(), &info) != 0) return answer;
    answer.file = *file;
    answer.size = static_cast<std::uint64_t>(info.st_size);
    answer.etag = fmt::format("\"{:x}-{:x}-{:x}\"", info.st_ino, info.st_size,
                              static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ULL +
                                  static_cast<std::uint64_t>(info.st_mtim.tv_nsec));
    answer.lastModified = HttpDate(info.st_mtim.tv_sec);
    answer.cacheControl = _policy.CacheControlFor(file->filename().string());
    answer.status = 200;
    answer.length = answer.size;

    if (!honourRange || !request.has_header("Range")) return answer;
    if (request.has_header("If-Range")) {
        const auto validator = request.get_header_value("If-Range");
        if (validator != answer.etag && validator != answer.lastModified) return answer;  // changed: whole file
    }
    const auto range = ParseRange(request.get_header_value("Range"), answer.size);
    if (!range) return answer;
    if (!range->satisfiable) {
        answer.status = 416;
        answer.length = 0;
        answer.contentRange = fmt::format("bytes */{}", answer.size);
        return answer;
    }
    answer.status = 206;
    answer.offset = range->first;
    answer.length = range->last - range->first + 1;
    answer.contentRange = fmt::format("bytes {}-{}/{}", range->first, range->last, answer.size);
    return answer;
}

void StaticFiles::Respond(const Answer& answer, const httplib::Request& request, httplib::Response& response,
                          BodyWriter writer) {
    TakeOverRanges(request);
    response.status = answer.status;
    if (answer.status != 200 && answer.status != 206) {
        if (!answer.contentRange.empty()) response.set_header("Content-Range", answer.contentRange);
        response.set_content(answer.status == 404 ? "Not Found\n" : "", "text/plain");
        return;
    }
    response.set_header("Accept-Ranges", "bytes");
    response.set_header("ETag", answer.etag);
    response.set_header("Last-Modified", answer.lastModified);
    if (!answer.cacheControl.empty()) response.set_header("Cache-Control", answer.cacheControl);
    if (answer.status == 206) response.set_header("Content-Range", answer.contentRange);
    const int fd = ::open(answer.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        response.status = 404;
        response.set_content("Not Found\n", "text/plain");
        return;
    }
    auto descriptor = std::shared_ptr<int>(new int(fd), [](int* owned) {
        ::close(*owned);
        delete owned;
    });
    if (!writer) {
        writer = [](std::uint64_t, std::string_view bytes, httplib::DataSink& sink) {
            return sink.write(bytes.data(), bytes.size());
        };
    }
    const auto start = answer.offset;
    response.set_content_provider(
        answer.length, "application/octet-stream",
        [descriptor, start, writer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> buffer(std::min(length, kChunkBytes));
            const auto got = ::pread(*descriptor, buffer.data(), buffer.size(), static_cast<off_t>(start + offset));
            if (got <= 0) return false;  // the file shrank under us: close the connection
            return writer(offset, std::string_view(buffer.data(), static_cast<std::size_t>(got)), sink);
        });
}

void StaticFiles::Serve(const httplib::Request& request, httplib::Response& response) const {
    Respond(Resolve(request), request, response);
}

}  // namespace Kelvane::Cdn
