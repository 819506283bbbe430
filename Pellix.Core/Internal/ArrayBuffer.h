#pragma once
// A growable contiguous byte buffer with a write index: the storage behind PellixArrayBufferWriter. The storage is
// a byte vector, so that the written bytes can become a caller's array without a copy (TakeWritten).

#include <cstdint>
#include <span>
#include <vector>

namespace Pellix::Core::Internal {

class ArrayBuffer {
public:
    ArrayBuffer();
    // initialCapacity > 0.
    explicit ArrayBuffer(std::int32_t initialCapacity);

    void Advance(std::int32_t count) {
        if (count < 0 || count > FreeCapacity()) {
            ThrowBadAdvance(count);
        }
        _index += count;
    }
    std::span<std::uint8_t> GetSpan(std::int32_t sizeHint = 0) {
        if (sizeHint > FreeCapacity() || FreeCapacity() == 0 || sizeHint < 0) {
            Grow(sizeHint);
        }
        return {_buffer.data() + _index, static_cast<std::size_t>(FreeCapacity())};
    }
    std::int32_t WrittenCount() const noexcept { return _index; }
    std::int32_t Capacity() const noexcept { return static_cast<std::int32_t>(_buffer.size()); }
    std::int32_t FreeCapacity() const noexcept { return Capacity() - _index; }
    std::span<const std::uint8_t> WrittenSpan() const noexcept {
        return {_buffer.data(), static_cast<std::size_t>(_index)};
    }
    // The written bytes as an array of exactly their length, and the written count back to 0. When they fill at
    // least half of the storage, the storage itself is handed over and a new one of the same reserved size takes
    // its place (no copy); otherwise they are copied and the storage stays.
    std::vector<std::uint8_t> TakeWritten();
    // Sets the written count back to 0; the capacity and the old bytes stay.
    void Clear() noexcept { _index = 0; }

    // The Writer's fast path: the storage's first byte (valid until the next growth or Clear), and the commit of
    // count bytes already known to fit the free space.
    std::uint8_t* Data() noexcept { return _buffer.data(); }
    void CommitReserved(std::int32_t count) noexcept { _index += count; }

private:
    // Makes room for at least sizeHint bytes (at least one); a negative sizeHint fails.
    void Grow(std::int32_t sizeHint);
    [[noreturn]] void ThrowBadAdvance(std::int32_t count) const;

    // Every byte up to size() is usable; reserved bytes beyond it are zero-filled as they are first needed.
    std::vector<std::uint8_t> _buffer;
    std::int32_t _index = 0;
};

}  // namespace Pellix::Core::Internal
