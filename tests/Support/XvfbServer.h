#pragma once
// An X server of the test's own (Xvfb) on a free display number, for the window's tests: started with -displayfd
// (it says the number once it accepts clients), stopped with SIGTERM when the object goes. Display() is ":N".

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace Kelvane::Testing {

class XvfbServer {
public:
    static constexpr const char* Program = "/usr/bin/Xvfb";

    static bool Available() { return ::access(Program, X_OK) == 0; }

    explicit XvfbServer(const std::string& screen = "1600x1000x24") {
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> words{Program, "-displayfd", fd,    "-screen", "0",
                                       screen,  "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&_pid, Program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            ::close(ready[0]);
            throw std::runtime_error(std::string("could not run Xvfb: ") + std::strerror(spawned) +
                                     " (apt-get install xvfb)");
        }
        std::string number;
        struct pollfd wait {
            ready[0], POLLIN, 0
        };
        char c = 0;
        while (::poll(&wait, 1, 20'000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(ready[0]);
        if (number.empty()) {
            Stop();
            throw std::runtime_error("Xvfb did not say its display number within 20 s");
        }
        _display = ":" + number;
    }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const noexcept { return _display; }

private:
    void Stop() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
    }

    pid_t _pid = -1;
    std::string _display;
};

}  // namespace Kelvane::Testing
