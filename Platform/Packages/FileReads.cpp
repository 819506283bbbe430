/*
 * Loads a file into a vector sized from its length at opening; bytes appended later are not read.
 */
#include "Platform/Packages/FileReads.h"

#include "Platform/Zeltra/FileStream.h"

namespace Kelvane::Packages::FileReads {

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    Zeltra::FileStream in(path, Zeltra::FileMode::Open, Zeltra::FileAccess::Read, Zeltra::FileShare::Read);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.Length()));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto read = in.Read(std::span(bytes).subspan(filled));
        // A file that shrank meanwhile ends the loop here, and the resize below drops the unfilled
        // tail.
        if (read == 0) break;
        filled += read;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace Kelvane::Packages::FileReads
