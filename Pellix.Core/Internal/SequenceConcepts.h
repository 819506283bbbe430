#pragma once
// The collection shapes the Writer and Reader accept.

#include <concepts>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

#include "Pellix.Core/PlainValue.h"

namespace Pellix::Core::Internal {

template <class T>
inline constexpr bool IsStringLike = false;
template <class C, class Tr, class A>
inline constexpr bool IsStringLike<std::basic_string<C, Tr, A>> = true;
template <class C, class Tr>
inline constexpr bool IsStringLike<std::basic_string_view<C, Tr>> = true;

// The in-memory string types: UTF-16 code units, or UTF-8 text.
template <class S>
concept StringType = std::same_as<S, std::u16string> || std::same_as<S, std::string>;

template <class M>
concept MapLike = requires {
    typename M::key_type;
    typename M::mapped_type;
};

// Dictionary of plain keys and plain values (std::map, std::unordered_map, ...).
template <class M>
concept PlainDictionary = MapLike<M> && std::ranges::sized_range<const M> && PlainValue<typename M::key_type> &&
    PlainValue<typename M::mapped_type>;

// Counted collection of plain values: arrays, lists, runs (contiguous, one block copy) and any other sized
// range (enumerated). Strings and C arrays have their own overloads.
template <class R>
concept PlainRange = std::ranges::sized_range<const R> && PlainValue<std::ranges::range_value_t<const R>> &&
                     !IsStringLike<std::remove_cv_t<R>> &&
                     !MapLike<R> && !std::is_array_v<R>;

template <class R>
concept OptionalPlainRange = std::ranges::sized_range<const R> && !MapLike<R> && !std::is_array_v<R> &&
                             IsOptional<std::ranges::range_value_t<const R>> &&
                             PlainValue<typename std::ranges::range_value_t<const R>::value_type>;

// What is written as 00 when absent: strings, sequences and dictionaries.
template <class V>
concept AbsentableValue = StringType<V> || PlainRange<V> || OptionalPlainRange<V> || PlainDictionary<V>;

// Element type of a std::vector read in one block (std::vector<bool> is not contiguous).
template <class T>
concept VectorElement = PlainValue<T> && !std::is_same_v<T, bool> && !std::is_const_v<T>;

// Rule-1 layout of the record {key, value}: key at 0, value at the next multiple of its alignment, the total
// rounded up to the larger alignment. A scalar's alignment is its width.
template <class T>
inline constexpr std::size_t WireAlignment = Scalar<T> ? sizeof(T) : alignof(T);

template <class K, class V>
struct PairRecordLayout {
    static constexpr std::size_t Alignment = WireAlignment<K> > WireAlignment<V> ? WireAlignment<K> : WireAlignment<V>;
    static constexpr std::size_t ValueOffset = (sizeof(K) + WireAlignment<V> - 1) / WireAlignment<V> * WireAlignment<V>;
    static constexpr std::size_t Size = (ValueOffset + sizeof(V) + Alignment - 1) / Alignment * Alignment;
};

}  // namespace Pellix::Core::Internal
