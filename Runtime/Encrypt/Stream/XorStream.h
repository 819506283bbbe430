#pragma once
// A read stream over a XOR-encrypted file that removes the XOR layer in the caller's buffer as it reads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Zeltra/Files/FileStream.h"

namespace Kelvane::Core::Encrypt {

class XorStream : public Zeltra::FileStream {
public:
    // Keeps `key` by reference (shared, not copied). A missing or empty key fails the first read that returns data.
    XorStream(std::shared_ptr<const std::vector<std::uint8_t>> key, const std::filesystem::path& path,
              Zeltra::FileMode mode, Zeltra::FileAccess access, Zeltra::FileShare share);

    // Reads like the file stream, then combines each byte with the key byte of its absolute file offset.
    // Raises InvalidOperationException (leaving the position unchanged) when bytes were read without a key.
    std::size_t Read(std::span<std::uint8_t> buffer) override;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> _key;
};

}  // namespace Kelvane::Core::Encrypt
