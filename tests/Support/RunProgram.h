#pragma once
// Runs one of the project's programs with arguments (each passed as one word) and collects what it printed.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Kelvane::Testing {

struct ProgramResult {
    int exitCode = -1;   // -1 when the program did not exit normally
    std::string output;  // stdout and stderr
};

inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = ShellQuote(program);
    for (const auto& argument : arguments) {
        command += ' ';  // appended apart: `" " + text` makes GCC 12 warn wrongly (-Wrestrict) when optimising
        command += ShellQuote(argument);
    }
    command += " 2>&1";
    ProgramResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, read);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs `arguments` (the program's path first) with no shell in between and the caller's output, and waits for it:
// its exit status, -1 when it could not run or did not exit normally. For peers timed in benchmarks.
inline int SpawnAndWait(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (argv.front() == nullptr || ::posix_spawn(&pid, argv.front(), nullptr, nullptr, argv.data(), ::environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Kelvane::Testing
