#pragma once
// Byte reversal of unsigned integers (std::byteswap arrives only with C++23): the compilers' single-instruction
// built-ins, usable in constant expressions too.

#include <concepts>
#include <cstdint>

namespace Pellix::Core::Internal {

template <std::unsigned_integral T>
constexpr T ByteSwap(T value) noexcept {
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
    } else {
        static_assert(sizeof(T) == 8, "integers of 1, 2, 4 or 8 bytes");
        return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
    }
}

}  // namespace Pellix::Core::Internal
