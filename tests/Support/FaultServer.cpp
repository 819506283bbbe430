#include "tests/Support/FaultServer.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "StaticFiles.h"

namespace Kelvane::Testing {

namespace {
// A stalled response gives up by itself after this long, so a forgotten Heal() cannot hang a test run.
constexpr auto kLongestStall = std::chrono::seconds(30);
constexpr std::size_t kThreads = 64;
// How often a stalled response looks at its connection.
constexpr auto kConnectionPoll = std::chrono::milliseconds(5);

// Whether the kernel still has the server's end of 127.0.0.1:serverPort <-> 127.0.0.1:clientPort established
// (the client closing it moves it on, a reset removes it).
bool Established(int serverPort, int clientPort) {
    const auto address = [](int port) {
        char text[16];
        std::snprintf(text, sizeof text, "0100007F:%04X", port);
        return std::string(text);
    };
    const auto local = address(serverPort);
    const auto remote = address(clientPort);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state;
        fields >> slot >> localAddress >> remoteAddress >> state;
        // State 01 is ESTABLISHED. With both ends on this machine, the client's row has the two
        // addresses swapped, so the order of the comparison picks the server's row.
        if (localAddress == local && remoteAddress == remote) return state == "01";
    }
    return false;
}
}  // namespace

FaultServer::FaultServer(const std::filesystem::path& root)
    : _root(root), _files(std::make_unique<Cdn::StaticFiles>(root)), _server(std::make_unique<httplib::Server>()) {
    // Every connection holds a thread while it is kept alive; enough of them for the tests' parallel transfers.
    _server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    _server->Get(".*",
                 [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); });
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("the fault server could not bind 127.0.0.1");
    Cdn::WidenListenBacklog(_port);
    _listener = std::thread([this] { _server->listen_after_bind(); });
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stalled writers hold pool threads, and the listener returns only after the pool has finished.
// They are therefore released before stop() and join(); otherwise the join could last until
// kLongestStall.
FaultServer::~FaultServer() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _released.notify_all();
    _server->stop();
    _listener.join();
}

std::string FaultServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + "/" + std::string(path);
}

void FaultServer::SetFault(Fault fault, std::uint64_t afterBytes, int tries) {
    std::lock_guard lock(_mutex);
    _fault = fault;
    _afterBytes = afterBytes;
    _failuresLeft = tries;
}

// A file fault replaces the server's fault entirely, so Fault::None exempts a file from it.
// Setting it again keeps stallsEnded, and stalls already waiting on the file go on.
void FaultServer::SetFaultFor(const std::string& fileName, Fault fault, std::uint64_t afterBytes) {
    std::lock_guard lock(_mutex);
    auto& file = _fileFaults[fileName];
    file.fault = fault;
    file.afterBytes = afterBytes;
}

void FaultServer::EndStallsOf(const std::string& fileName) {
    {
        std::lock_guard lock(_mutex);
        if (const auto found = _fileFaults.find(fileName); found != _fileFaults.end()) ++found->second.stallsEnded;
    }
    _released.notify_all();
}

FaultServer::FileFault* FaultServer::FileFaultOf(const std::string& path) {
    // The first match in name order wins, and the suffix need not begin at a slash: `a.bin` also
    // matches `/data.bin`.
    for (auto& [fileName, file] : _fileFaults)
        if (path.ends_with(fileName)) return &file;
    return nullptr;
}

void FaultServer::Redirect(const std::string& from, const std::string& to) {
    std::lock_guard lock(_mutex);
    _redirects[from] = to;
}

void FaultServer::Heal() {
    {
        std::lock_guard lock(_mutex);
        _fault = Fault::None;
        _fileFaults.clear();
        ++_generation;
    }
    _released.notify_all();
}

void FaultServer::Publish(const std::filesystem::path& relative, std::string_view content) const {
    const auto target = _root / relative;
    std::filesystem::create_directories(target.parent_path());
    auto temporary = target;
    temporary += ".publishing";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the rename. Both names share a directory, so the rename swaps the content in one step.
    std::ofstream(temporary, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    std::filesystem::rename(temporary, target);
}

std::vector<RecordedRequest> FaultServer::Requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

std::uint64_t FaultServer::BytesSent() const {
    std::lock_guard lock(_mutex);
    return _bytesSent;
}

void FaultServer::ClearLog() {
    std::lock_guard lock(_mutex);
    _requests.clear();
    _bytesSent = 0;
}

int FaultServer::OpenStalls() const {
    std::lock_guard lock(_mutex);
    return _openStalls;
}

int FaultServer::StallsClosedByClient() const {
    std::lock_guard lock(_mutex);
    return _stallsClosedByClient;
}

void FaultServer::Handle(const httplib::Request& request, httplib::Response& response) {
    Fault fault;
    std::uint64_t afterBytes = 0;
    std::string redirect;
    {
        std::lock_guard lock(_mutex);
        if (const auto found = _redirects.find(request.path); found != _redirects.end()) redirect = found->second;
        fault = _fault;
        afterBytes = _afterBytes;
        // With tries = 2 the counter reads 2, then 1, and both requests fail; the third reads 0
        // and is served. A request with a file fault uses up a try too.
        if (fault == Fault::FailFirstTries && _failuresLeft-- <= 0) fault = Fault::None;
        if (const auto* file = FileFaultOf(request.path)) {
            fault = file->fault;
            afterBytes = file->afterBytes;
        }
    }
    RecordedRequest record{request.method, request.path, request.get_header_value("Range"),
                           request.get_header_value("If-Range"), 0};
    Cdn::TakeOverRanges(request);
    if (!redirect.empty()) {
        response.set_redirect(redirect);
    } else if (fault == Fault::NotFound || fault == Fault::ServerError || fault == Fault::FailFirstTries) {
        response.status = fault == Fault::NotFound ? 404 : 500;
        response.set_content("injected failure\n", "text/plain");
    } else {
        const auto answer = _files->Resolve(request, fault != Fault::IgnoreRange);
        response.status = answer.status;
        Cdn::StaticFiles::Respond(answer, request, response,
                                  [this, fault, afterBytes, path = request.path, clientPort = request.remote_port](
                                      std::uint64_t offset, std::string_view bytes, httplib::DataSink& sink) {
                                      return WriteWithFault(fault, afterBytes, path, clientPort, offset, bytes, sink);
                                  });
    }
    record.status = response.status;
    std::lock_guard lock(_mutex);
    _requests.push_back(std::move(record));
}

bool FaultServer::WriteWithFault(Fault fault, std::uint64_t afterBytes, const std::string& path, int clientPort,
                                 std::uint64_t offset, std::string_view bytes, httplib::DataSink& sink) {
    const bool limited = fault == Fault::CutShort || fault == Fault::Stall;
    const auto allowed = !limited               ? bytes.size()
                         : offset >= afterBytes ? 0
                                                : std::min<std::uint64_t>(bytes.size(), afterBytes - offset);
    std::string flipped;
    if (fault == Fault::WrongBytes) {
        flipped.assign(bytes);
        for (auto& byte : flipped) byte = static_cast<char>(~byte);
        bytes = flipped;
    }
    if (allowed > 0 && !sink.write(bytes.data(), static_cast<std::size_t>(allowed))) return false;
    {
        std::lock_guard lock(_mutex);
        _bytesSent += allowed;
    }
    if (allowed == bytes.size()) return true;
    if (fault == Fault::Stall) Stall(path, clientPort);
    return false;  // closes the connection before the announced length
}

void FaultServer::Stall(const std::string& path, int clientPort) {
    std::unique_lock lock(_mutex);
    ++_openStalls;
    const auto generation = _generation;
    const auto ended = [this, &path] {
        const auto* file = FileFaultOf(path);
        return file == nullptr ? 0 : file->stallsEnded;
    };
    // With the current count as the baseline, EndStallsOf() ends the stalls waiting now, while
    // later ones wait again.
    const auto endedBefore = ended();
    const auto limit = std::chrono::steady_clock::now() + kLongestStall;
    while (!_stopping && _generation == generation && ended() == endedBefore &&
           std::chrono::steady_clock::now() < limit) {
        _released.wait_for(lock, kConnectionPoll);
        // The connection table is read without the lock, so other requests go on meanwhile. The
        // loop condition is checked again under the lock, which catches a Heal() made in this gap.
        lock.unlock();
        const bool open = Established(_port, clientPort);
        lock.lock();
        if (!open) {
            ++_stallsClosedByClient;
            break;
        }
    }
    --_openStalls;
}

}  // namespace Kelvane::Testing
