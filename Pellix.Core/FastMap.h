#pragma once
// The serializer's associative container: keys sorted in one flat array, values in a parallel array, no hashing
// and no per-entry allocation. Written a few times at registration, read on every polymorphic or boxed
// operation: up to 64 entries a lookup is a plain scan, above that a binary search. Entries are never removed.
//
// No locking: any number of lookups may run at once while nobody adds; an Add must not overlap any other
// operation on the same map.

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace Pellix::Core {

template <class TKey, class TValue>
class FastMap {
    static_assert(std::is_trivially_copyable_v<TKey>, "FastMap keys are plain values");

public:
    // Lookups up to this many entries scan; larger maps search.
    static constexpr std::int32_t LinearSearchLimit = 64;

    explicit FastMap(std::int32_t capacity) : _capacity(std::max<std::int32_t>(4, capacity)) {
        _keys = std::make_unique<TKey[]>(static_cast<std::size_t>(_capacity));
        _values = std::make_unique<TValue[]>(static_cast<std::size_t>(_capacity));
    }

    // The values of the entries in ascending key order; valid until the next Add.
    std::span<const TValue> Values() const noexcept { return {_values.get(), static_cast<std::size_t>(_count)}; }
    // The keys in ascending order; valid until the next Add.
    std::span<const TKey> Keys() const noexcept { return {_keys.get(), static_cast<std::size_t>(_count)}; }
    std::int32_t Count() const noexcept { return _count; }
    std::int32_t Capacity() const noexcept { return _capacity; }

    // Inserts, or replaces the value of an existing key.
    void Add(TKey key, TValue value) {
        const std::int32_t index = BinarySearch(key);
        if (index >= 0) {
            _values[static_cast<std::size_t>(index)] = std::move(value);
            return;
        }
        const auto insertAt = static_cast<std::size_t>(~index);
        if (_count >= _capacity) {
            Grow();
        }
        const auto count = static_cast<std::size_t>(_count);
        if (insertAt < count) {
            std::move_backward(_keys.get() + insertAt, _keys.get() + count, _keys.get() + count + 1);
            std::move_backward(_values.get() + insertAt, _values.get() + count, _values.get() + count + 1);
        }
        _keys[insertAt] = key;
        _values[insertAt] = std::move(value);
        ++_count;
    }

    // True and the stored value, or false and the default value.
    bool TryGetValue(TKey key, TValue& value) const {
        if (const TValue* found = Find(key)) {
            value = *found;
            return true;
        }
        value = TValue{};
        return false;
    }

    // The stored value without copying it, or null; valid until the next Add.
    const TValue* Find(TKey key) const noexcept {
        if (_count == 0) {
            return nullptr;
        }
        const std::int32_t index = _count <= LinearSearchLimit ? LinearSearch(key) : BinarySearch(key);
        return index >= 0 ? &_values[static_cast<std::size_t>(index)] : nullptr;
    }

private:
    void Grow() {
        const std::int32_t capacity = std::max<std::int32_t>(4, _capacity * 2);
        auto keys = std::make_unique<TKey[]>(static_cast<std::size_t>(capacity));
        auto values = std::make_unique<TValue[]>(static_cast<std::size_t>(capacity));
        const auto count = static_cast<std::size_t>(_count);
        std::copy(_keys.get(), _keys.get() + count, keys.get());
        std::move(_values.get(), _values.get() + count, values.get());
        _keys = std::move(keys);
        _values = std::move(values);
        _capacity = capacity;
    }

    std::int32_t BinarySearch(TKey key) const noexcept { return CustomBinarySearch(key); }

    // The index of key, or the complement of its insertion point.
    std::int32_t CustomBinarySearch(TKey key) const noexcept {
        std::int32_t lo = 0;
        std::int32_t hi = _count - 1;
        while (lo <= hi) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            const int c = CompareKeys(_keys[static_cast<std::size_t>(mid)], key);
            if (c == 0) {
                return mid;
            }
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return ~lo;
    }

    std::int32_t LinearSearch(TKey key) const noexcept {
        for (std::int32_t i = 0; i < _count; ++i) {
            if (KeysEqual(_keys[static_cast<std::size_t>(i)], key)) {
                return i;
            }
        }
        return -1;
    }

    // Integer keys compare as integers (pointer-sized ones as signed 64-bit, so handles with the top bit set sort
    // first); any other key type uses its own ordering and equality.
    static int CompareKeys(TKey left, TKey right) noexcept {
        if constexpr (std::same_as<TKey, std::intptr_t> || std::same_as<TKey, std::uintptr_t>) {
            const auto l = static_cast<std::int64_t>(left);
            const auto r = static_cast<std::int64_t>(right);
            return l < r ? -1 : (l > r ? 1 : 0);
        } else if constexpr (std::integral<TKey>) {
            return left < right ? -1 : (left > right ? 1 : 0);
        } else {
            const auto order = left <=> right;
            return order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
    }

    static bool KeysEqual(TKey left, TKey right) noexcept { return left == right; }

    std::unique_ptr<TKey[]> _keys;
    std::unique_ptr<TValue[]> _values;
    std::int32_t _count = 0;
    std::int32_t _capacity;
};

}  // namespace Pellix::Core
