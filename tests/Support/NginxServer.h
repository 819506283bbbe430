#pragma once
// A real nginx serving a directory on a free loopback port, as a child process of the test. Its configuration,
// pid file, logs and temporary directories all live in a directory of its own, so it runs without touching
// the system's nginx setup. Every request is logged as "<method> <uri> <status> <body bytes> <range>".

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {

class NginxServer {
public:
    // True when an nginx binary is installed.
    static bool Available();

    // Starts nginx for `root` and waits until it accepts connections; raises std::runtime_error (with its
    // error log) when it does not come up.
    explicit NginxServer(const std::filesystem::path& root);
    // Stops nginx and waits for it.
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const noexcept { return _port; }
    std::string Url(std::string_view path) const;
    // The same file sent at 32 MiB/s, for transfers that must still be running when they are interrupted.
    std::string SlowUrl(std::string_view path) const;
    // The lines of the access log so far.
    std::vector<std::string> AccessLog() const;

private:
    bool Start(const std::filesystem::path& root);
    std::string ErrorLog() const;

    TempDirectory _directory{"kelvane-nginx"};
    pid_t _pid = -1;
    int _port = 0;
};

}  // namespace Kelvane::Testing
