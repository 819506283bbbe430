#pragma once
// An HTTP server on 127.0.0.1 (a free port) inside the test process that serves a directory like kelvane-cdn
// and breaks in the ways real networks do, one fault at a time. It records every request it answers.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
class DataSink;
struct Request;
struct Response;
}  // namespace httplib

namespace Kelvane::Cdn {
class StaticFiles;
}

namespace Kelvane::Testing {

enum class Fault {
    None,
    NotFound,        // 404 for every path
    ServerError,     // 500 for every path
    CutShort,        // the full Content-Length is announced, the connection closes after `afterBytes`
    Stall,           // `afterBytes` are sent, then nothing until Heal(), the client closes or the server stops
    WrongBytes,      // the right length, every byte flipped
    FailFirstTries,  // the next `tries` requests get a 500, later ones are served
    IgnoreRange,     // Range and If-Range are ignored: always the whole file with 200
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string range;    // the Range header, empty when none
    std::string ifRange;  // the If-Range header
    int status = 0;
};

class FaultServer {
public:
    explicit FaultServer(const std::filesystem::path& root);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int Port() const noexcept { return _port; }
    // "http://127.0.0.1:<port>/<path>".
    std::string Url(std::string_view path) const;

    void SetFault(Fault fault, std::uint64_t afterBytes = 0, int tries = 0);
    // Gives requests whose path ends with `fileName` a fault of their own (Heal() drops it); the others keep the
    // server's.
    void SetFaultFor(const std::string& fileName, Fault fault, std::uint64_t afterBytes = 0);
    // Ends the stalled responses for `fileName` now, cut short; other stalls go on.
    void EndStallsOf(const std::string& fileName);
    // Answers requests for `from` with a 302 to `to` (a path of this server).
    void Redirect(const std::string& from, const std::string& to);
    // Serves normally again and lets stalled responses end.
    void Heal();
    // Replaces a file the way a publisher does (new file, renamed into place), so its ETag changes.
    void Publish(const std::filesystem::path& relative, std::string_view content) const;

    std::vector<RecordedRequest> Requests() const;
    // Body bytes sent since the start or the last ClearLog().
    std::uint64_t BytesSent() const;
    void ClearLog();
    // Responses stalled now, their connections still open.
    int OpenStalls() const;
    // Stalled responses that ended because the client closed the connection.
    int StallsClosedByClient() const;

private:
    void Handle(const httplib::Request& request, httplib::Response& response);
    bool WriteWithFault(Fault fault, std::uint64_t afterBytes, const std::string& path, int clientPort,
                        std::uint64_t offset, std::string_view bytes, httplib::DataSink& sink);
    struct FileFault {
        Fault fault = Fault::None;
        std::uint64_t afterBytes = 0;
        std::uint64_t stallsEnded = 0;  // bumped by EndStallsOf
    };
    // The file fault for `path` (under the lock), nullptr when it has none.
    FileFault* FileFaultOf(const std::string& path);
    // Waits until Heal(), the stop, EndStallsOf(the file at `path`), or the client at `clientPort` closing its
    // connection.
    void Stall(const std::string& path, int clientPort);

    std::filesystem::path _root;
    std::unique_ptr<Cdn::StaticFiles> _files;
    std::unique_ptr<httplib::Server> _server;
    std::thread _listener;
    int _port = 0;

    mutable std::mutex _mutex;
    std::condition_variable _released;
    Fault _fault = Fault::None;
    std::uint64_t _afterBytes = 0;
    int _failuresLeft = 0;
    std::uint64_t _generation = 0;  // bumped by Heal(): stalls of earlier generations end
    bool _stopping = false;
    std::map<std::string, std::string> _redirects;
    std::map<std::string, FileFault> _fileFaults;  // by file name
    std::vector<RecordedRequest> _requests;
    std::uint64_t _bytesSent = 0;
    int _openStalls = 0;
    int _stallsClosedByClient = 0;
};

}  // namespace Kelvane::Testing
