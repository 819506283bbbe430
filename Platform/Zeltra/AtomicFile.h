#pragma once
// Crash-safe whole-file replacement: write a temporary file beside the target, sync it,
// rename it over the target, sync the directory. A crash at any point leaves either the
// old file or the new one, never a mix.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace Zeltra::AtomicFile {

// Raises IOException when any step fails; the target is then unchanged.
void Write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void Write(const std::filesystem::path& target, std::string_view text);

// Removes the temporary files that writes of `target` by processes no longer running left behind (a crash or
// kill in the middle of Write). Never raises; files of running processes are left alone.
void RemoveStaleTemporaries(const std::filesystem::path& target) noexcept;

}  // namespace Zeltra::AtomicFile
