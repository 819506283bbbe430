#pragma once
// Readable, seekable byte streams: what bundles are loaded through.

#include <cstdint>
#include <span>

namespace Zeltra {

enum class SeekOrigin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;

    // Reads up to buffer.size() bytes at the current position; returns the count read, 0 at the end.
    virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
    // Moves the position; returns the new absolute position. Raises IOException when it cannot.
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Length() const = 0;
    virtual void Close() {}
};

}  // namespace Zeltra
