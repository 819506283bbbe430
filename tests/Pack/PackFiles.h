#pragma once
// Shared pieces of the kelvane-pack file tests: running the tool, and a directory's state to compare before and
// after a command.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/Zeltra/Files/ReadAll.h"
#include "tests/Support/RunProgram.h"

namespace PackTest {

inline Kelvane::Testing::ProgramResult RunPack(const std::vector<std::string>& arguments) {
    return Kelvane::Testing::RunProgram(KELVANE_PACK_PATH, arguments);
}

// Each argument with a leading "@" made a path in `directory`.
inline std::vector<std::string> InDirectory(const std::filesystem::path& directory,
                                            const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    for (const auto& argument : arguments)
        result.push_back(argument.starts_with('@') ? (directory / argument.substr(1)).string() : argument);
    return result;
}

inline mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Every entry of the directory tree: a file's bytes and mode, a link's target, a directory's mark.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const auto name = entry.path().lexically_relative(directory).string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "(directory)";
        } else {
            entries[name] = std::to_string(ModeOf(entry.path())) + ":" + Zeltra::ReadAllText(entry.path());
        }
    }
    return entries;
}

// The names in the directory (not recursive), sorted.
inline std::vector<std::string> Names(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace PackTest
