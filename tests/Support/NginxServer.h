#pragma once
// A real nginx serving a directory on a free port, as a child process of the test: on loopback, or on another
// address inside a network namespace (NginxOptions). Its configuration, pid file, logs and temporary directories
// all live in a directory of its own, so it runs without touching the system's nginx setup. Every request is
// logged as "<method> <uri> <status> <body bytes> <range>".
//
// Or nginx running a site template (docs/nginx/*.conf: http-level directives with @NAME@ placeholders); it fills in
// @LISTEN@ (its loopback address and port) and @DIRECTORY@ (its own directory), the caller the rest. Requests are
// then logged as "<method> <uri with query> <status> <body bytes> <range> <cache status>".

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {

// Where and how nginx serves; the defaults are plain HTTP/1.1 on 127.0.0.1.
struct NginxOptions {
    std::string address = "127.0.0.1";
    // Put before nginx's command line: "ip netns exec <server namespace>" (LinkProfile::OnServer({})).
    std::vector<std::string> launchPrefix = {};
    // HTTPS with this certificate and key when both are set.
    std::filesystem::path certificate = {};
    std::filesystem::path key = {};
    // HTTP/2 beside HTTP/1.1 (negotiated with ALPN over HTTPS); off: HTTP/1.1 only.
    bool http2 = false;
    // The rate of SlowUrl.
    long slowBytesPerSecond = 32L << 20;
};

struct NginxSite {
    std::filesystem::path templateFile;
    std::map<std::string, std::string> values;  // "ROOT" → fills in @ROOT@
};

class NginxServer {
public:
    // True when an nginx binary is installed.
    static bool Available();

    // Starts nginx for `root` and waits until it accepts connections; raises std::runtime_error (with its
    // error log) when it does not come up.
    explicit NginxServer(const std::filesystem::path& root);
    NginxServer(const std::filesystem::path& root, NginxOptions options);
    // Runs the site on loopback; raises std::runtime_error for a placeholder left unfilled or when nginx does not
    // come up.
    explicit NginxServer(const NginxSite& site);
    // Stops nginx and waits for it.
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const noexcept { return _port; }
    std::string Url(std::string_view path) const;
    // The same file sent at NginxOptions::slowBytesPerSecond, for transfers that must still be running when they
    // are interrupted.
    std::string SlowUrl(std::string_view path) const;
    // The lines of the access log so far.
    std::vector<std::string> AccessLog() const;
    // Of the requests so far: the connections they came on, each one's protocol ("HTTP/2.0", "HTTP/1.1") and TLS
    // version ("TLSv1.3"; "-" over plain HTTP).
    std::size_t ConnectionCount() const;
    std::vector<std::string> Protocols() const;
    std::vector<std::string> TlsVersions() const;

    // Killed at once, so every open connection breaks mid-answer; started again on the same port.
    void KillAndRestart();
    // Stops nginx (connections close at once) and starts it again on the same port: a server that goes away for a
    // while. Resume raises std::runtime_error when it does not come up.
    void Halt();
    void Resume();
    bool Running() const noexcept { return _pid > 0; }

private:
    bool Start();
    bool Spawn();
    bool Ready() const;
    void Stop(int signal);
    std::string ErrorLog() const;

    NginxOptions _options;
    TempDirectory _directory{"kelvane-nginx"};
    pid_t _pid = -1;
    int _port = 0;
    std::string _site;  // the http-level directives, @LISTEN@ still to fill in
};

}  // namespace Kelvane::Testing
