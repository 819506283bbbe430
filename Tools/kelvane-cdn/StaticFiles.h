#pragma once
// A directory tree answered as static files: Content-Length, HEAD, one byte range per request (with If-Range),
// a strong ETag, Last-Modified and the Cache-Control of the file's kind (CachePolicy). A request path never reaches outside the root: ".." and "." segments are
// refused after decoding, and a path that symlinks out of the root is not found.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CachePolicy.h"

namespace httplib {
struct Request;
struct Response;
class DataSink;
}  // namespace httplib

namespace Kelvane::Cdn {

// What a GET or HEAD of one path answers.
struct Answer {
    int status = 404;            // 200, 206, 400, 404 or 416
    std::filesystem::path file;  // the file whose bytes make the body (200, 206)
    std::uint64_t size = 0;      // the whole file
    std::uint64_t offset = 0;    // of the body within the file
    std::uint64_t length = 0;    // of the body
    std::string etag;
    std::string lastModified;
    std::string contentRange;  // 206 and 416
    std::string cacheControl;  // 200, 206
};

// Sends `bytes`, the body's bytes from `offset` on, to `sink`; false ends the response (the connection closes).
using BodyWriter = std::function<bool(std::uint64_t offset, std::string_view bytes, httplib::DataSink& sink)>;

class StaticFiles {
public:
    // Raises std::filesystem::filesystem_error when `root` is not a directory.
    explicit StaticFiles(const std::filesystem::path& root, CachePolicy policy = {});

    const std::filesystem::path& Root() const noexcept { return _root; }

    // The file for a decoded request path, when it lies inside the root.
    std::optional<std::filesystem::path> Locate(const std::string& requestPath) const;
    // The answer to `request`; with honourRange false any Range header is ignored.
    Answer Resolve(const httplib::Request& request, bool honourRange = true) const;
    // Puts `answer` into `response`: status, validators, and a body read from the file as it is sent, through
    // `writer` when one is given.
    static void Respond(const Answer& answer, const httplib::Request& request, httplib::Response& response,
                        BodyWriter writer = {});
    // Resolve, then Respond.
    void Serve(const httplib::Request& request, httplib::Response& response) const;

private:
    std::filesystem::path _root;
    CachePolicy _policy;
};

// The library listens with a backlog of 5, so a client opening ten connections at once sees some of them
// dropped and retried a second later. This finds this process's listening socket on `port` and widens it.
void WidenListenBacklog(int port);

// The library answers Range requests on its own when a handler leaves them in the request (and computes
// unsatisfiable ones wrongly); handlers that answer ranges themselves take them out first.
void TakeOverRanges(const httplib::Request& request);

}  // namespace Kelvane::Cdn
