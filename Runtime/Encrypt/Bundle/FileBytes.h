#pragma once
// Whole-file reads for the decryption services.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Kelvane::Core::Encrypt::Bundle {

class FileBytes {
public:
    FileBytes() = delete;

    // The whole file (existing file, read-only, shared reading). Raises FileNotFoundException / IOException.
    static std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path);
};

}  // namespace Kelvane::Core::Encrypt::Bundle
