#pragma once
// One of the project's programs run as a child process while the test goes on: its stdout is read line by line
// as it comes (stdin is /dev/null, stderr is dropped), so a test can wait for a line, signal or kill the child
// at that moment, and look at everything it printed. The child is killed when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace Kelvane::Testing {

class ChildProcess {
public:
    // `environment` is added to (or replaces entries of) the test's own.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            const std::string name(variable.substr(0, variable.find('=')));
            if (!environment.contains(name)) variables.emplace_back(variable);
        }
        for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
        auto argv = Pointers(words);
        auto envp = Pointers(variables);
        const int spawned = ::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        _out = out[0];
        if (spawned != 0) {
            ::close(_out);
            throw std::runtime_error("could not run " + program + ": " + std::strerror(spawned));
        }
    }
    ~ChildProcess() {
        if (_pid > 0) Kill(SIGKILL);
        ::close(_out);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until a complete line containing `text` has arrived; false when the output ended or `limit` passed
    // first. Lines already read count too.
    bool WaitForLine(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + limit;
        for (std::size_t checked = 0;;) {
            for (; checked < _lines.size(); ++checked)
                if (_lines[checked].find(text) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
        }
    }

    // Sends `signal`, reads what is left of the output and returns the wait status.
    int Kill(int signal) {
        ::kill(_pid, signal);
        return Finish();
    }

    // Reads the output to its end and waits for the child to exit; the wait status.
    int Finish() {
        while (ReadSome(-1)) {
        }
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        return status;
    }

    pid_t Pid() const noexcept { return _pid; }

    // Whether the child has exited, its wait status in `status`; does not wait.
    bool TryWait(int& status) {
        if (_pid <= 0 || ::waitpid(_pid, &status, WNOHANG) != _pid) return false;
        _pid = -1;
        return true;
    }

    // The complete lines read so far.
    const std::vector<std::string>& Lines() const noexcept { return _lines; }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& words) {
        std::vector<char*> pointers;
        for (auto& word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // False at the end of the output or when nothing came within `timeoutMs` (-1: no limit).
    bool ReadSome(int timeoutMs) {
        struct pollfd ready {
            _out, POLLIN, 0
        };
        if (::poll(&ready, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t count = ::read(_out, buffer, sizeof buffer);
        if (count <= 0) return false;
        _partial.append(buffer, static_cast<std::size_t>(count));
        for (auto end = _partial.find('\n'); end != std::string::npos; end = _partial.find('\n')) {
            _lines.push_back(_partial.substr(0, end));
            _partial.erase(0, end + 1);
        }
        return true;
    }

    pid_t _pid = -1;
    int _out = -1;
    std::string _partial;
    std::vector<std::string> _lines;
};

}  // namespace Kelvane::Testing
