#pragma once
// One of the project's programs on a pseudo-terminal of a given size (TERM=xterm, LC_ALL=C.UTF-8), its screen
// output read as it comes; keys are sent as bytes. The child is killed when the object goes.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace Kelvane::Testing {

class PtyProgram {
public:
    PtyProgram(const std::string& program, int rows, int columns, const std::vector<std::string>& arguments) {
        struct winsize size {};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        _pid = ::forkpty(&_master, nullptr, nullptr, &size);
        if (_pid == 0) {
            ::setenv("TERM", "xterm", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~PtyProgram() {
        if (_pid > 0 && !_waited) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_master >= 0) ::close(_master);
    }
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    bool Started() const { return _pid > 0; }

    // Reads the screen output until it holds `text` (since the last call), or for `limit`.
    bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (_output.find(text, _mark) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until || !ReadSome(100)) return false;
        }
        _mark = _output.find(text, _mark) + text.size();
        return true;
    }
    void Send(const std::string& keys) { (void)!::write(_master, keys.data(), keys.size()); }
    void Signal(int signal) const { ::kill(_pid, signal); }

    // Waits for the process to end, reading its last output; the wait status. One still running after `limit`
    // is killed (the status then says so).
    int Finish(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (ReadSome(100)) {
            if (std::chrono::steady_clock::now() > until) ::kill(_pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _waited = true;
        return status;
    }

    struct termios Modes() const {
        struct termios modes {};
        ::tcgetattr(_master, &modes);
        return modes;
    }
    const std::string& Output() const { return _output; }
    std::string OutputSinceMark() const { return _output.substr(_mark); }

private:
    bool ReadSome(int timeoutMs) {
        struct pollfd ready {
            _master, POLLIN, 0
        };
        if (::poll(&ready, 1, timeoutMs) <= 0) return ::waitpid(_pid, nullptr, WNOHANG) == 0;
        char buffer[4096];
        const ssize_t count = ::read(_master, buffer, sizeof buffer);
        if (count <= 0) return false;  // EIO: the other side is closed
        _output.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    int _master = -1;
    pid_t _pid = -1;
    bool _waited = false;
    std::string _output;
    std::size_t _mark = 0;
};

}  // namespace Kelvane::Testing
