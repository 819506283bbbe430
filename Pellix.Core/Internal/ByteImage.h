#pragma once
// Little-endian images of plain values at unaligned positions, the same bytes on any host.

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "Pellix.Core/Internal/ByteSwap.h"
#include "Pellix.Core/PlainValue.h"

namespace Pellix::Core::Internal {

// Types with padding are excluded because their unused bytes hold arbitrary content that would
// reach the output.
template <class T>
inline constexpr bool IsRawImage = std::endian::native == std::endian::little && !NeedsPaddingCleared<T>;

template <class T>
inline constexpr bool IsRawLoad =
    std::endian::native == std::endian::little && !std::is_same_v<std::remove_cv_t<T>, bool>;

// Reverses the byte order of one scalar, so 0x12345678 becomes 0x78563412. Enums recurse through
// their underlying type, and floating-point values go through an integer of the same width, since
// ByteSwap takes unsigned integers only.
template <Scalar T>
T SwapScalar(T value) noexcept {
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(SwapScalar(static_cast<std::underlying_type_t<T>>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<T>(ByteSwap(std::bit_cast<Bits>(value)));
    } else {
        return static_cast<T>(ByteSwap(static_cast<std::make_unsigned_t<T>>(value)));
    }
}

template <PlainValue T>
void StoreImage(std::uint8_t* destination, const T& value) noexcept {
    if constexpr (IsRawImage<T>) {
        std::memcpy(destination, &value, sizeof(T));
    } else if constexpr (NeedsPaddingCleared<T>) {
#if PELLIX_HAS_CLEAR_PADDING
        // The value is const, so padding is cleared in a copy; equal field values then give equal
        // bytes.
        T copy = value;
        __builtin_clear_padding(&copy);
        std::memcpy(destination, &copy, sizeof(T));
#endif
    } else {
        // Reached only on hosts that are not little-endian, for types without padding to clear.
        const T swapped = SwapScalar(value);
        std::memcpy(destination, &swapped, sizeof(T));
    }
}

template <PlainValue T>
T LoadImage(const std::uint8_t* source) noexcept {
    using V = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        return *source == 1;  // only 01 is true
    } else {
        V value;
        // The source may be unaligned, so the bytes are copied into a local instead of being read
        // through a T pointer.
        std::memcpy(&value, source, sizeof(V));
        if constexpr (std::endian::native == std::endian::little) {
            return value;
        } else {
            return SwapScalar(value);
        }
    }
}

template <PlainValue T>
void StoreRun(std::uint8_t* destination, const T* values, std::size_t count) noexcept {
    if constexpr (IsRawImage<T>) {
        // An empty run may come with a null pointer, which memcpy must not receive even for zero
        // bytes.
        if (count != 0) {
            std::memcpy(destination, values, count * sizeof(T));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            StoreImage(destination + i * sizeof(T), values[i]);
        }
    }
}

// Random-access iterator over the elements of a run of images; dereferencing loads one element. Lets
// containers be built at their final size straight from the input, with no zero-fill first.
template <PlainValue T>
class ImageIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    ImageIterator() = default;
    explicit ImageIterator(const std::uint8_t* position) noexcept : _position(position) {}

    value_type operator*() const noexcept { return LoadImage<value_type>(_position); }
    value_type operator[](difference_type n) const noexcept { return *(*this + n); }
    ImageIterator& operator++() noexcept {
        _position += sizeof(T);
        return *this;
    }
    ImageIterator operator++(int) noexcept {
        ImageIterator old = *this;
        ++*this;
        return old;
    }
    ImageIterator& operator--() noexcept {
        _position -= sizeof(T);
        return *this;
    }
    ImageIterator operator--(int) noexcept {
        ImageIterator old = *this;
        --*this;
        return old;
    }
    ImageIterator& operator+=(difference_type n) noexcept {
        _position += n * static_cast<difference_type>(sizeof(T));
        return *this;
    }
    ImageIterator& operator-=(difference_type n) noexcept { return *this += -n; }
    friend ImageIterator operator+(ImageIterator it, difference_type n) noexcept { return it += n; }
    friend ImageIterator operator+(difference_type n, ImageIterator it) noexcept { return it += n; }
    friend ImageIterator operator-(ImageIterator it, difference_type n) noexcept { return it -= n; }
    friend difference_type operator-(ImageIterator a, ImageIterator b) noexcept {
        return (a._position - b._position) / static_cast<difference_type>(sizeof(T));
    }
    friend bool operator==(ImageIterator a, ImageIterator b) noexcept { return a._position == b._position; }
    friend auto operator<=>(ImageIterator a, ImageIterator b) noexcept { return a._position <=> b._position; }

private:
    const std::uint8_t* _position = nullptr;
};

// Fills count elements from their images: one block copy where the image is the value.
template <PlainValue T>
void LoadRun(T* destination, const std::uint8_t* source, std::size_t count) noexcept {
    // Structs with padding take this path too, since whatever their padding bytes hold does not
    // affect the loaded fields.
    if constexpr (IsRawLoad<T>) {
        if (count != 0) {
            std::memcpy(destination, source, count * sizeof(T));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            destination[i] = LoadImage<T>(source + i * sizeof(T));
        }
    }
}

}  // namespace Pellix::Core::Internal
