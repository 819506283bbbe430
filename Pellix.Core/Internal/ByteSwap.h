#pragma once
// Byte reversal of unsigned integers (std::byteswap arrives only with C++23).

#include <concepts>
#include <cstdint>

namespace Pellix::Core::Internal {

template <std::unsigned_integral T>
constexpr T ByteSwap(T value) noexcept {
    T result = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
        result = static_cast<T>((result << 8) | ((value >> (8 * i)) & 0xFFu));
    }
    return result;
}

} // namespace Pellix::Core::Internal
