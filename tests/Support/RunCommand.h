#pragma once
// Runs a program with arguments (each quoted for the shell) and collects its exit status and output.

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Kelvane::Testing {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = ShellQuote(program);
    for (const auto& argument : arguments) command += " " + ShellQuote(argument);
    command += " 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, read);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace Kelvane::Testing
