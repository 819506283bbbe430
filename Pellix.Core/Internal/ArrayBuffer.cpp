#include "Pellix.Core/Internal/ArrayBuffer.h"

#include <algorithm>
#include <climits>
#include <string>

#include "Pellix.Core/PellixErrors.h"

namespace Pellix::Core::Internal {

namespace {
constexpr std::int32_t DefaultCapacity = 256;
}

ArrayBuffer::ArrayBuffer() = default;

ArrayBuffer::ArrayBuffer(std::int32_t initialCapacity) {
    if (initialCapacity <= 0) {
        throw ArgumentOutOfRangeError("The initial capacity must be positive, got " + std::to_string(initialCapacity) + ".",
                                      "initialCapacity");
    }
    _buffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(initialCapacity));
    _capacity = initialCapacity;
}

void ArrayBuffer::ThrowBadAdvance(std::int32_t count) const {
    if (count < 0) {
        throw ArgumentOutOfRangeError("Cannot advance by a negative count (" + std::to_string(count) + ").", "count");
    }
    throw InvalidOperationError("Cannot advance past the end of the buffer, which has a size of " +
                                std::to_string(_capacity) + ".");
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
    const std::int64_t doubled = std::max<std::int64_t>(static_cast<std::int64_t>(_capacity) * 2, DefaultCapacity);
    const auto capacity = static_cast<std::int32_t>(std::min<std::int64_t>(std::max(needed, doubled), INT_MAX));
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity));
    if (_index != 0) {
        std::copy_n(_buffer.get(), _index, grown.get());
    }
    _buffer = std::move(grown);
    _capacity = capacity;
}

} // namespace Pellix::Core::Internal
