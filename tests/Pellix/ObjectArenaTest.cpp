#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Pellix.Core/ObjectArena.h"
#include "Pellix.Core/Reader.h"

namespace {

using Pellix::Core::ObjectArena;
using Pellix::Core::Reader;

// Records the order in which objects are destroyed.
struct Tracked {
    virtual ~Tracked() {
        // Log is null until a test sets it, so an object without a log is destroyed silently.
        if (Log != nullptr) {
            Log->push_back(Id);
        }
    }
    // Not owned: the vector must outlive the object, and with arena objects that means the whole
    // block, which may go later than the object's own pointer.
    std::vector<int>* Log = nullptr;
    int Id = 0;
};

std::shared_ptr<Tracked> MakeTracked(ObjectArena& arena, std::vector<int>& log, int id) {
    auto object = arena.Make<Tracked>();
    object->Log = &log;
    object->Id = id;
    return object;
}

TEST(ObjectArena, ObjectsOfOneBlockLiveUntilTheLastPointerToAnyOfThemGoes) {
    std::vector<int> destroyed;
    // Declared outside the arena's scope but after the log, so the pointers outlive the arena and
    // the log outlives them both.
    std::shared_ptr<Tracked> first;
    std::shared_ptr<Tracked> second;
    {
        ObjectArena arena;
        first = MakeTracked(arena, destroyed, 1);
        second = MakeTracked(arena, destroyed, 2);
    }
    first.reset();
    EXPECT_TRUE(destroyed.empty()) << "the block is still held through the second object";
    EXPECT_EQ(second->Id, 2);
    second.reset();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1})) << "newest first";
}

TEST(ObjectArena, ManyObjectsFillSeveralBlocksAndEachBlockGoesWithItsObjects) {
    constexpr int Count = 5000;  // well over one block
    std::vector<int> destroyed;
    std::vector<std::shared_ptr<Tracked>> objects;
    {
        ObjectArena arena;
        for (int id = 0; id < Count; ++id) {
            objects.push_back(MakeTracked(arena, destroyed, id));
        }
    }
    // The arena is already gone here, so this also shows that the blocks stay intact through the
    // pointers alone and that no object overwrote another.
    for (int id = 0; id < Count; ++id) {
        ASSERT_EQ(objects[static_cast<std::size_t>(id)]->Id, id);
    }
    // Ids 2500 to 4999 lose their pointers. A block goes as a whole, so one that also holds id
    // 2499 stays, along with its erased neighbours, until the final clear.
    objects.erase(objects.begin() + Count / 2, objects.end());  // the later blocks only
    EXPECT_FALSE(destroyed.empty());
    EXPECT_LT(destroyed.size(), static_cast<std::size_t>(Count / 2 + ObjectArena::BlockBytes / sizeof(Tracked)));
    objects.clear();
    EXPECT_EQ(destroyed.size(), static_cast<std::size_t>(Count));
}

// The defaults are not zero, so an arena that merely cleared the memory would fail the comparison
// with X{}.
struct alignas(16) Wide {
    std::int64_t Low = 7;
    std::int64_t High = 9;
    bool operator==(const Wide&) const = default;
};
// Byte has no initializer, so it is 0 only if the arena value-initializes; otherwise it would hold
// whatever the memory held.
struct Small {
    std::uint8_t Byte;
    bool operator==(const Small&) const = default;
};
struct Numbers {
    double Value;
    std::int32_t Count;
    bool operator==(const Numbers&) const = default;
};

template <class X>
void ExpectAlignedAndValueInitialized(ObjectArena& arena) {
    const auto object = arena.Make<X>();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object.get()) % alignof(X), 0U) << alignof(X);
    EXPECT_TRUE(*object == X{}) << "members as value-initialization leaves them";
}

TEST(ObjectArena, ObjectsAreAlignedAndValueInitialized) {
    ObjectArena arena;
    // If a Small ended at offset 1, the Wide after it would have to move up to offset 16.
    for (int round = 0; round < 3; ++round) {  // mixed sizes shift the next object's offset
        ExpectAlignedAndValueInitialized<Small>(arena);
        ExpectAlignedAndValueInitialized<Wide>(arena);
        ExpectAlignedAndValueInitialized<Numbers>(arena);
    }
}

// shared_from_this works only when a shared_ptr was set up as owner of the object itself; one that
// merely aliases a block's ownership would leave it throwing std::bad_weak_ptr.
struct SelfSharing : std::enable_shared_from_this<SelfSharing> {
    int Value = 0;
};
// The payload alone reaches MaxObjectBytes, and the base's members take the size past it.
struct Large : Tracked {
    std::uint8_t Payload[ObjectArena::MaxObjectBytes] = {};
};

TEST(ObjectArena, SelfSharingAndLargeClassesGetTheirOwnAllocation) {
    std::vector<int> destroyed;  // outlives the arena, whose block logs here when it goes
    ObjectArena arena;
    const auto self = arena.Make<SelfSharing>();
    EXPECT_EQ(self->shared_from_this(), self);

    const auto neighbour = MakeTracked(arena, destroyed, 1);
    auto large = arena.Make<Large>();
    large->Log = &destroyed;
    large->Id = 2;
    // The neighbour is still alive, so if both shared a block, the large object's destructor would
    // not run yet and the log would be empty.
    large.reset();
    EXPECT_EQ(destroyed, std::vector<int>{2}) << "not held by the block of its neighbour";
}

// Counts the living objects; the constructor throws when asked to.
struct Refusing {
    static inline int Living = 0;
    static inline bool RefuseNext = false;
    Refusing() {
        // The flag is cleared before the throw, so exactly one construction fails. Living is not
        // raised either, because C++ runs no destructor for an object whose constructor threw.
        if (RefuseNext) {
            RefuseNext = false;
            throw std::runtime_error("refused");
        }
        ++Living;
    }
    ~Refusing() { --Living; }
};

TEST(ObjectArena, AConstructorThatThrowsLeavesTheArenaUsable) {
    std::shared_ptr<Refusing> kept;
    std::shared_ptr<Refusing> next;
    {
        ObjectArena arena;
        kept = arena.Make<Refusing>();
        Refusing::RefuseNext = true;
        EXPECT_THROW(arena.Make<Refusing>(), std::runtime_error);
        next = arena.Make<Refusing>();
    }
    EXPECT_EQ(Refusing::Living, 2);
    kept.reset();
    next.reset();
    // If the block also destroyed the refused object between the two good ones, the count would
    // end at -1.
    EXPECT_EQ(Refusing::Living, 0) << "each constructed object destroyed once, the refused one never";
}

TEST(ReaderObjects, SlicesShareTheirReadersArenaAndAReaderWithoutOneAllocatesEachObject) {
    // The length field of 8 counts its own four bytes, so the slice holds the last four and takes
    // up the reader's whole input.
    const std::vector<std::uint8_t> bytes{8, 0, 0, 0, 1, 2, 3, 4};
    std::vector<int> destroyed;
    {
        ObjectArena arena;
        Reader reader(bytes, arena);
        Reader slice = reader.Slice();
        auto fromSlice = slice.MakeObject<Tracked>();
        fromSlice->Log = &destroyed;
        const auto fromReader = reader.MakeObject<Tracked>();
        fromSlice.reset();
        EXPECT_TRUE(destroyed.empty()) << "one block for the reader and its slice";
    }
    // Leaving the scope has just logged the slice's object, so the log is emptied to count what
    // follows alone.
    destroyed.clear();
    Reader plain(bytes);
    auto alone = plain.MakeObject<Tracked>();
    alone->Log = &destroyed;
    // Kept alive while the first object goes: had the two shared a block, that object's destructor
    // would have to wait.
    const auto other = plain.MakeObject<Tracked>();
    EXPECT_EQ(alone.use_count(), 1);
    alone.reset();
    EXPECT_EQ(destroyed.size(), 1U);
}

}  // namespace
