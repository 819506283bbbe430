#include "Platform/Net/FreeSpace.h"

#include <sys/statvfs.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Net {

namespace {
// "1.5 MiB (1572864 bytes)".
std::string Size(std::uint64_t bytes) {
    static constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    auto value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The second condition stops at the last unit, so 2048 TiB stays "2048.0 TiB". For 1572864
    // bytes two divisions give 1536 and then 1.5, hence MiB.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    if (unit == 0) return fmt::format("{} bytes", bytes);
    return fmt::format("{:.1f} {} ({} bytes)", value, units[unit], bytes);
}
}  // namespace

std::uint64_t FreeSpace(const std::filesystem::path& directory) {
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0) {
        throw IOException(
            fmt::format("Could not read the free space of {}: {}", directory.string(), std::strerror(errno)));
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void EnsureFreeSpace(const std::filesystem::path& directory, std::uint64_t needed, const FreeSpaceProbe& probe) {
    const auto free = probe(directory);
    // Exactly enough counts as enough. The probe runs even when nothing is needed, so it can still
    // raise.
    if (free >= needed) return;
    throw IOException(fmt::format("Not enough free space in {}: the download needs {}, only {} are free",
                                  directory.string(), Size(needed), Size(free)));
}

}  // namespace Kelvane::Net
