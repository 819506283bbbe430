#pragma once
// Whole-file reading, the one way every layer reads a file into memory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Zeltra {

// Every byte of the file at `path`, read until the end of the data: a pipe or FIFO gives what its writer wrote,
// a file that grows while it is read gives what it held when the end was reached; nothing is cut short.
// Raises FileNotFoundException when nothing is at `path`, IOException otherwise (a directory, no permission, a
// read error); each message names the path and the system's cause.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path);

// The same, as text (the bytes unchanged).
std::string ReadAllText(const std::filesystem::path& path);

// Told after each read the bytes read so far and the file's size (0 when unknown: a pipe, a FIFO); reads are
// at most a few MiB, so a large file reports as it goes.
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path, const ReadProgress& progress);
std::string ReadAllText(const std::filesystem::path& path, const ReadProgress& progress);

}  // namespace Zeltra
