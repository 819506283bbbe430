/*
 * Reads a file into one buffer sized from its length at opening, looping until that buffer is
 * full.
 */
#include "Runtime/Encrypt/Bundle/FileBytes.h"

#include <fmt/format.h>

#include "Platform/Async/Exceptions.h"
#include "Platform/Zeltra/FileStream.h"

namespace Kelvane::Core::Encrypt::Bundle {

std::vector<std::uint8_t> FileBytes::ReadAll(const std::filesystem::path& path) {
    Zeltra::FileStream file(path, Zeltra::FileMode::Open, Zeltra::FileAccess::Read, Zeltra::FileShare::Read);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Length()));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A read may return fewer bytes than asked for: after 3 of 10 bytes, the next span covers
        // the last 7.
        const std::size_t read = file.Read(std::span(bytes).subspan(filled));
        // Zero bytes here means the file is shorter than its length said; without this exit the
        // loop would never end.
        if (read == 0)
            throw IOException(fmt::format("{}: the file ended after {} of {} bytes", path.string(), filled,
                                          bytes.size()));
        filled += read;
    }
    return bytes;
}

}  // namespace Kelvane::Core::Encrypt::Bundle
