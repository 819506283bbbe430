#pragma once
// Plain values: fixed-size values without references, written as their byte image.

#include <bit>
#include <concepts>
#include <ranges>
#include <type_traits>

#include "Pellix.Core/Internal/TypeTraits.h"

#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
#define PELLIX_HAS_CLEAR_PADDING 1
#endif
#endif
#ifndef PELLIX_HAS_CLEAR_PADDING
#define PELLIX_HAS_CLEAR_PADDING 0
#endif

namespace Pellix::Core {

namespace Internal {

// Integers, characters, booleans, floating-point numbers and enumerations.
template <class T>
concept Scalar = (std::is_arithmetic_v<T> && !std::is_same_v<std::remove_cv_t<T>, long double>) || std::is_enum_v<T>;

// The image has no padding (or none we could not zero): the bytes are a function of the value.
template <class T>
inline constexpr bool HasDeterministicImage = Scalar<T> || std::has_unique_object_representations_v<T> ||
                                              (PELLIX_HAS_CLEAR_PADDING && std::is_class_v<T>);

// A record that must be copied and have its padding zeroed before its bytes are written.
template <class T>
inline constexpr bool NeedsPaddingCleared = !Scalar<T> && !std::has_unique_object_representations_v<T>;

}  // namespace Internal

// A trivially copyable value written as its little-endian image: scalars and records made of them.
// A record's padding bytes are written as zero: with the compiler's padding-clearing builtin any such record
// qualifies; without it only records whose every byte belongs to a field (unique object representation).
// Little-endian hosts write a record's image as it is; a big-endian host can only swap scalars, so there
// records do not qualify. Pointers, arrays and other ranges (std::array, std::span: written as sequences) and
// std::optional (a different encoding) do not.
template <class T>
concept PlainValue = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::is_member_pointer_v<T> &&
                     !std::is_null_pointer_v<T> && !std::is_array_v<T> && !std::ranges::range<T> &&
                     !Internal::IsOptional<std::remove_cv_t<T>> && Internal::HasDeterministicImage<T> &&
                     (std::endian::native == std::endian::little || Internal::Scalar<T>);

}  // namespace Pellix::Core
