#pragma once
// Runs one of the project's programs with arguments (each passed as one word) and collects what it printed.

#include <sys/wait.h>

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

}  // namespace Kelvane::Testing
