// kelvane-cdn: serves a directory tree (a kelvane-pack build output) as static files on a local address.

#include <CLI/CLI.hpp>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "Kelvane/Version.h"
#include "StaticFiles.h"

namespace {

constexpr std::size_t kThreads = 64;

std::string UrlOf(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// SIGINT and SIGTERM are taken by one thread that stops the server; every other thread has them blocked.
sigset_t BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// The library's default also sets SO_REUSEPORT, with which a second server on a port in use binds beside the first
// and takes part of its requests. SO_REUSEADDR alone still lets a restarted server take its port back at once.
void ReuseAddressOnly(int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kelvane-cdn: serves a package directory as static files (local use and tests)"};
    std::string root;
    std::string bind = "127.0.0.1";
    int port = 8080;
    bool quiet = false;
    std::uint64_t rate = 0;
    std::int64_t versionLifetime = Kelvane::Cdn::CachePolicy::DefaultVersionLifetime.count();
    app.set_version_flag("--version", "kelvane-cdn " + std::string(Kelvane::Version));
    app.add_option("--root", root, "Directory to serve")->required()->check(CLI::ExistingDirectory);
    app.add_option("--port", port, "Port to listen on; 0 picks a free one; one in use is refused")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--bind", bind, "Address to listen on")->capture_default_str();
    app.add_flag("--quiet", quiet, "Do not log requests");
    app.add_option("--rate", rate,
                   "Send each file at most this many bytes per second (0: as fast as it goes), to watch a download "
                   "in progress");
    app.add_option("--version-max-age", versionLifetime,
                   "Seconds caches may keep a package's version file (Cache-Control max-age; 0: no-cache); "
                   "bundles and manifests are immutable and kept a year")
        ->capture_default_str()
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{365} * 24 * 3600));
    CLI11_PARSE(app, argc, argv);

    const auto signals = BlockStopSignals();
    Kelvane::Cdn::StaticFiles files(root, {.versionLifetime = std::chrono::seconds(versionLifetime)});
    httplib::Server server;
    server.set_socket_options(ReuseAddressOnly);
    // Each kept-alive connection holds a thread: room for a client's parallel downloads and their idle connections.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.Get(".*", [&files, rate](const httplib::Request& request, httplib::Response& response) {
        if (rate == 0) {
            files.Serve(request, response);
            return;
        }
        Kelvane::Cdn::StaticFiles::Respond(files.Resolve(request), request, response,
                                           [rate](std::uint64_t, std::string_view bytes, httplib::DataSink& sink) {
                                               // Pieces of a tenth of a second's worth, each followed by its share of the time.
                                               const std::size_t piece = std::max<std::size_t>(1, rate / 10);
                                               for (std::size_t at = 0; at < bytes.size(); at += piece) {
                                                   const auto size = std::min(piece, bytes.size() - at);
                                                   if (!sink.write(bytes.data() + at, size)) return false;
                                                   std::this_thread::sleep_for(
                                                       std::chrono::microseconds(size * 1'000'000 / rate));
                                               }
                                               return true;
                                           });
    });
    if (!quiet) {
        server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
            std::cerr << request.method << ' ' << request.path << ' ' << response.status << '\n';
        });
    }
    const int bound = port == 0 ? server.bind_to_any_port(bind) : (server.bind_to_port(bind, port) ? port : -1);
    if (bound < 0) {
        const int error = errno;
        std::cerr << "kelvane-cdn: could not listen on " << bind << " port " << port << ": " << std::strerror(error)
                  << (error == EADDRINUSE ? " (another server has it: stop that one, or choose another --port; 0 "
                                            "picks a free one)"
                                          : "")
                  << "\n";
        return 1;
    }
    Kelvane::Cdn::WidenListenBacklog(bound);
    std::cout << UrlOf(bind, bound) << std::endl;

    std::atomic<bool> listenerDone{false};
    std::thread stopper([&server, &listenerDone, signals] {
        int received = 0;
        sigwait(&signals, &received);
        // stop() ends only a listener that runs: a signal that came before it started waits for it.
        while (!listenerDone.load()) {
            if (server.is_running()) {
                server.stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const bool listened = server.listen_after_bind();
    listenerDone = true;
    if (!listened) pthread_kill(stopper.native_handle(), SIGTERM);  // the listener failed: release the stopper
    stopper.join();
    return listened ? 0 : 1;
}
