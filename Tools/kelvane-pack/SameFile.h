#pragma once
// Refusing a command whose outputs would overwrite each other or one of its inputs, before anything is written.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace Kelvane::Pack {

struct NamedFile {
    std::string_view role;  // as the user knows it: "--private", "the input file"
    std::filesystem::path path;
};

// True when both paths lead to one file: the same name, through symbolic links (also dangling ones) or "..",
// or hard links of one file.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Raises CommandError naming both roles and the file when two outputs, or an output and an input, are one file.
void RefuseOverlaps(std::initializer_list<NamedFile> outputs, std::initializer_list<NamedFile> inputs = {});

}  // namespace Kelvane::Pack
