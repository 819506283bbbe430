#include "Pellix.Core/Internal/ArrayBuffer.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "Pellix.Core/PellixErrors.h"

namespace Pellix::Core::Internal {

namespace {
constexpr std::int32_t DefaultCapacity = 256;
// Reserved bytes are zero-filled at most this far ahead of what is asked, so they are still in cache when written.
constexpr std::size_t ZeroFillStep = 64 * 1024;
}  // namespace

ArrayBuffer::ArrayBuffer() = default;

ArrayBuffer::ArrayBuffer(std::int32_t initialCapacity) {
    if (initialCapacity <= 0) {
        throw ArgumentOutOfRangeError(
            "The initial capacity must be positive, got " + std::to_string(initialCapacity) + ".", "initialCapacity");
    }
    _buffer.resize(static_cast<std::size_t>(initialCapacity));
}

void ArrayBuffer::ThrowBadAdvance(std::int32_t count) const {
    if (count < 0) {
        throw ArgumentOutOfRangeError("Cannot advance by a negative count (" + std::to_string(count) + ").", "count");
    }
    throw InvalidOperationError("Cannot advance past the end of the buffer, which has a size of " +
                                std::to_string(Capacity()) + ".");
}

void ArrayBuffer::Grow(std::int32_t sizeHint) {
    if (sizeHint < 0) {
        throw ArgumentOutOfRangeError("The size hint must not be negative, got " + std::to_string(sizeHint) + ".",
                                      "sizeHint");
    }
    sizeHint = std::max(sizeHint, 1);
    const std::int64_t needed = static_cast<std::int64_t>(_index) + sizeHint;
    if (needed > INT_MAX) {
        throw InvalidOperationError("The buffer cannot grow beyond 2147483647 bytes; " + std::to_string(needed) +
                                    " were needed.");
    }
    // Doubling keeps repeated appends cheap. With 256 bytes of capacity, 250 written and a hint of
    // 10, needed is 260 and the size becomes 512; an empty buffer starts at 256 or the hint, if
    // larger.
    const std::int64_t doubled = std::max<std::int64_t>(static_cast<std::int64_t>(Capacity()) * 2, DefaultCapacity);
    auto size = static_cast<std::size_t>(std::min<std::int64_t>(std::max(needed, doubled), INT_MAX));
    if (static_cast<std::size_t>(needed) <= _buffer.capacity()) {
        // Reserved bytes only: no reallocation, and a small step.
        size = std::min({size, _buffer.size() + ZeroFillStep, _buffer.capacity()});
        // The step limit must not undercut the request, or GetSpan would return less than
        // sizeHint.
        size = std::max(size, static_cast<std::size_t>(needed));
    } else {
        _buffer.resize(static_cast<std::size_t>(_index));  // a reallocation copies the written bytes only
    }
    _buffer.resize(size);
}

std::vector<std::uint8_t> ArrayBuffer::TakeWritten() {
    const auto written = static_cast<std::size_t>(_index);
    // With 1000 bytes reserved, 499 written bytes are copied and 500 are handed over. The test for
    // 0 keeps the storage even when nothing is reserved.
    if (written == 0 || written < _buffer.capacity() / 2) {
        std::vector<std::uint8_t> copy(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(written));
        _index = 0;
        return copy;
    }
    std::vector<std::uint8_t> replacement;
    replacement.reserve(_buffer.capacity());  // first: a failed allocation leaves the buffer as it was
    _buffer.resize(written);
    // The replacement has reserved bytes but size 0, so Capacity() is 0 and the next GetSpan goes
    // through Grow, which fills it in steps without reallocating.
    std::vector<std::uint8_t> taken = std::exchange(_buffer, std::move(replacement));
    _index = 0;
    return taken;
}

}  // namespace Pellix::Core::Internal
