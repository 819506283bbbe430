#pragma once
// Room left on the file system that holds a directory (statvfs), for checks before a download begins.

#include <cstdint>
#include <filesystem>
#include <functional>

namespace Kelvane::Net {

// Bytes an unprivileged process may still write on the file system of `directory`; raises IOException when
// it cannot be read.
std::uint64_t FreeSpace(const std::filesystem::path& directory);

// How the free space is read; tests give another.
using FreeSpaceProbe = std::function<std::uint64_t(const std::filesystem::path& directory)>;

// Raises IOException naming both sizes when fewer than `needed` bytes are free there.
void EnsureFreeSpace(const std::filesystem::path& directory, std::uint64_t needed,
                     const FreeSpaceProbe& probe = FreeSpace);

}  // namespace Kelvane::Net
