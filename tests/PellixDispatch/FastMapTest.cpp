#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <vector>

#include "Pellix.Core/FastMap.h"

namespace {

using Pellix::Core::FastMap;

// Requests below four, negative ones included, are raised to four; 16 is kept as it is.
TEST(FastMap, StartsEmptyWithCapacityOfAtLeastFour) {
    for (const std::int32_t requested : {-5, 0, 1, 4}) {
        FastMap<std::int32_t, bool> map(requested);
        EXPECT_EQ(map.Count(), 0);
        EXPECT_EQ(map.Capacity(), 4) << requested;
    }
    EXPECT_EQ((FastMap<std::int32_t, bool>(16).Capacity()), 16);
}

TEST(FastMap, MissOnEmptyMapGivesDefault) {
    FastMap<std::int32_t, std::int32_t> map(4);
    // Starts at 99 to show that a miss overwrites the caller's variable with the default and
    // doesn't leave it alone.
    std::int32_t value = 99;
    EXPECT_FALSE(map.TryGetValue(1, value));
    EXPECT_EQ(value, 0);
}

TEST(FastMap, AddingAnExistingKeyReplacesItsValue) {
    FastMap<std::int32_t, std::int32_t> map(4);
    map.Add(7, 1);
    map.Add(7, 2);
    std::int32_t value = 0;
    EXPECT_EQ(map.Count(), 1);
    ASSERT_TRUE(map.TryGetValue(7, value));
    EXPECT_EQ(value, 2);
}

// Every new key belongs at the front, so each insertion has to move all earlier entries, and ten
// entries also outgrow the capacity of four. The factor of 100 shows that values moved along with
// their keys.
TEST(FastMap, KeysAddedInDescendingOrderComeOutAscending) {
    FastMap<std::int32_t, std::int32_t> map(4);
    for (std::int32_t key = 10; key >= 1; --key) {
        map.Add(key, key * 100);
    }
    const auto values = map.Values();
    EXPECT_EQ(std::vector<std::int32_t>(values.begin(), values.end()),
              (std::vector<std::int32_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
}

TEST(FastMap, ValuesViewTakenBeforeGrowthNoLongerReflectsTheMap) {
    FastMap<std::int32_t, std::int32_t> map(4);
    for (std::int32_t key = 0; key < 4; ++key) {
        map.Add(key, key);
    }
    const auto before = map.Values();
    // The fifth entry exceeds the capacity of four and forces new storage. Afterwards only the old
    // view's pointer and size are checked; its elements are not read.
    map.Add(10, 10);
    EXPECT_NE(before.data(), map.Values().data());
    EXPECT_EQ(before.size(), 4u);
    EXPECT_EQ(map.Values().size(), 5u);
}

// A key that counts how it is compared: the scan uses equality only, the binary search the ordering only.
struct CountingKey {
    std::int32_t Value;
    // Shared by all keys, so a test must reset both counters right before the calls it wants to
    // measure.
    static inline int Equalities = 0;
    static inline int Orderings = 0;

    friend bool operator==(CountingKey left, CountingKey right) {
        ++Equalities;
        return left.Value == right.Value;
    }
    // The operators <, <=, > and >= are rewritten to this one and counted here, while != is
    // rewritten to == and counted as an equality.
    friend std::strong_ordering operator<=>(CountingKey left, CountingKey right) {
        ++Orderings;
        return left.Value <=> right.Value;
    }
};

TEST(FastMap, ScansUpToSixtyFourEntriesAndSearchesAbove) {
    struct Case {
        std::int32_t entries;
        bool scans;
    };
    // The two sides of the limit: 64 is the last size that is scanned, 65 the first that is
    // searched.
    for (const Case c : {Case{64, true}, Case{65, false}}) {
        FastMap<CountingKey, std::int32_t> map(16);
        for (std::int32_t key = 0; key < c.entries; ++key) {
            // Even keys only, so each odd key looked up below is a miss next to a present key;
            // with 65 entries the last one, 129, lies past the largest key, 128.
            map.Add(CountingKey{key * 2}, key);
        }
        // Filling the map already used the ordering, which would spoil the counts for the lookups.
        CountingKey::Equalities = 0;
        CountingKey::Orderings = 0;
        for (std::int32_t key = 0; key < c.entries; ++key) {
            std::int32_t value = -1;
            ASSERT_TRUE(map.TryGetValue(CountingKey{key * 2}, value));
            EXPECT_EQ(value, key);
            EXPECT_FALSE(map.TryGetValue(CountingKey{key * 2 + 1}, value));
        }
        if (c.scans) {
            EXPECT_GT(CountingKey::Equalities, 0);
            EXPECT_EQ(CountingKey::Orderings, 0);
        } else {
            EXPECT_EQ(CountingKey::Equalities, 0);
            EXPECT_GT(CountingKey::Orderings, 0);
            // At most 7 probes per lookup up to 127 entries.
            EXPECT_LE(CountingKey::Orderings, 2 * c.entries * 7 + 7);
        }
    }
}

TEST(FastMap, InsertionAlwaysUsesTheOrdering) {
    FastMap<CountingKey, std::int32_t> map(4);
    // Added before the reset so that the second insertion has a key to compare with. Two entries
    // are far below the scan limit, yet finding the insertion point still needs the ordering.
    map.Add(CountingKey{1}, 1);
    CountingKey::Equalities = 0;
    CountingKey::Orderings = 0;
    map.Add(CountingKey{2}, 2);
    EXPECT_GT(CountingKey::Orderings, 0);
    EXPECT_EQ(CountingKey::Equalities, 0);
}

TEST(FastMap, PointerSizedKeysWithTheTopBitSetSortFirstAndAreFoundByBothSearches) {
    const std::intptr_t topBit =
        static_cast<std::intptr_t>(static_cast<std::uintptr_t>(1) << (sizeof(std::intptr_t) * 8 - 1));
    for (const std::int32_t entries : {8, 100}) {
        FastMap<std::intptr_t, std::int32_t> map(16);
        std::vector<std::intptr_t> keys;
        for (std::int32_t i = 0; i < entries; ++i) {
            // Half of the keys look like handles in the upper half of the address space.
            const std::intptr_t key = (i % 2 == 0) ? (topBit | (0x1000 + i * 16)) : (0x1000 + i * 16);
            keys.push_back(key);
            map.Add(key, i);
        }
        const auto sorted = map.Keys();
        for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
            EXPECT_LT(sorted[i], sorted[i + 1]);
        }
        EXPECT_LT(sorted.front(), 0);
        EXPECT_LT(sorted[static_cast<std::size_t>(entries / 2 - 1)], 0);
        EXPECT_GT(sorted[static_cast<std::size_t>(entries / 2)], 0);
        for (std::int32_t i = 0; i < entries; ++i) {
            std::int32_t value = -1;
            ASSERT_TRUE(map.TryGetValue(keys[static_cast<std::size_t>(i)], value)) << entries << " " << i;
            EXPECT_EQ(value, i);
        }
        std::int32_t value = 0;
        EXPECT_FALSE(map.TryGetValue(topBit | 0x8, value));
        EXPECT_FALSE(map.TryGetValue(0x8, value));
    }
}

}  // namespace
