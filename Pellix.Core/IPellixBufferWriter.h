#pragma once
// The growable output buffer the Writer appends to.

#include <cstdint>
#include <span>

namespace Pellix::Core {

class IPellixBufferWriter {
public:
    virtual ~IPellixBufferWriter() = default;

    // Commits the next count bytes of the space last obtained; 0 <= count <= that space's length.
    virtual void Advance(std::int32_t count) = 0;
    // Free space of at least sizeHint bytes (at least one byte for 0) starting at WrittenCount().
    // C++ has no separate keepable memory block: both return the same view, valid until the next call
    // that may grow the buffer (GetMemory, GetSpan) or a Clear. A negative sizeHint fails.
    virtual std::span<std::uint8_t> GetMemory(std::int32_t sizeHint = 0) = 0;
    virtual std::span<std::uint8_t> GetSpan(std::int32_t sizeHint = 0) = 0;
    // Number of bytes committed so far.
    virtual std::int32_t WrittenCount() const = 0;
    // The committed bytes. They must lie in writable storage: the Writer patches them in place
    // (PutLength, PutBack).
    virtual std::span<const std::uint8_t> WrittenSpan() const = 0;
    virtual std::span<const std::uint8_t> WrittenMemory() const = 0;

protected:
    IPellixBufferWriter() = default;
    IPellixBufferWriter(const IPellixBufferWriter&) = default;
    IPellixBufferWriter& operator=(const IPellixBufferWriter&) = default;
};

}  // namespace Pellix::Core
