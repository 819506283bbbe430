/*
 * Reads file bytes into the caller's buffer and XORs them there by file position, so reading may
 * start at any offset after a seek.
 */
#include "Runtime/Encrypt/Stream/XorStream.h"

#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace Kelvane::Core::Encrypt {

XorStream::XorStream(std::shared_ptr<const std::vector<std::uint8_t>> key, const std::filesystem::path& path,
                     Zeltra::FileMode mode, Zeltra::FileAccess access, Zeltra::FileShare share)
    : Zeltra::FileStream(path, mode, access, share), _key(std::move(key)) {}

std::size_t XorStream::Read(std::span<std::uint8_t> buffer) {
    // Taken before the base read moves the position, since the key offset belongs to the first
    // byte read.
    const std::int64_t position = Position();
    const std::size_t read = Zeltra::FileStream::Read(buffer);
    // A null key becomes an empty span, leaving XorAtOffset to reject both cases.
    const std::span<const std::uint8_t> key =
        _key ? std::span<const std::uint8_t>(*_key) : std::span<const std::uint8_t>();
    try {
        XorAtOffset(buffer.first(read), key, static_cast<std::uint64_t>(position));
    } catch (...) {
        Seek(position, Zeltra::SeekOrigin::Begin);
        throw;
    }
    return read;
}

}  // namespace Kelvane::Core::Encrypt
