#pragma once
// The named constants of the Pellix byte format and the collection header encoding.

#include <cstdint>
#include <limits>

#include "Pellix.Core/Internal/ByteSwap.h"
#include "Pellix.Core/PellixErrors.h"

namespace Pellix::Core {

class TypeCollector {
public:
    TypeCollector() = delete;

    // Type id of an absent polymorphic or boxed value.
    static constexpr std::int32_t Null = 0;
    // Reserved; also the type id of types registered without an id of their own.
    static constexpr std::int32_t Ref = -1;
    // Reserved; nothing writes or reads it.
    static constexpr std::uint32_t HasCircularMeta = 0xABCDDBCAu;
    // The single byte of an absent collection or string.
    static constexpr std::uint8_t NullCollection = 0;
    // Header of an empty collection as a little-endian number: bytes 80 00 00 00.
    static constexpr std::uint32_t EmptyCollectionHeader = 128;
    // Chooses nothing in C++ (every load and store is a memcpy); kept for callers that report it.
    static constexpr bool Is64Bit = sizeof(void*) == 8;

    // The number whose little-endian image is the four header bytes: the big-endian image of
    // (size | 0x80000000). size must lie in [0, 2^31 - 1].
    static constexpr std::uint32_t GetCollectionHeader(std::int32_t size) {
        if (size < 0) {
            ThrowNegativeSize();
        }
        return Internal::ByteSwap(static_cast<std::uint32_t>(size) | 0x80000000u);
    }

    // Count of a present header from its four bytes taken as a little-endian number: the top bit of the
    // first byte is cleared (never tested), the rest is read big-endian. Never negative.
    static constexpr std::int32_t DecodeCollectionHeader(std::uint32_t littleEndianHeader) {
        return static_cast<std::int32_t>(Internal::ByteSwap(littleEndianHeader & 0xFFFFFF7Fu));
    }

private:
    [[noreturn]] static void ThrowNegativeSize();
};

}  // namespace Pellix::Core
