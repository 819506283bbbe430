#pragma once
// Whole-file reads of the package manager.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Kelvane::Packages::FileReads {

// The whole file. Raises FileNotFoundException / IOException naming the file and the cause.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path);

}  // namespace Kelvane::Packages::FileReads
