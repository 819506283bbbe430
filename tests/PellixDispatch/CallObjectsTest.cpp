// Where a front-end call's class objects live (PELLIX_OBJECT_ARENA): in the call's ObjectArena, an object dropped
// early waits for the others of its block; as their own allocations, each goes as soon as its last pointer does.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"

namespace {

using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;

int destroyedNodes = 0;

struct Node {
    virtual ~Node() { ++destroyedNodes; }
    std::uint8_t Value = 0;
};

// Two objects made by one read, each with one byte of the data.
struct TwoNodes {
    std::shared_ptr<Node> First;
    std::shared_ptr<Node> Second;
};

void ReadTwoNodes(TwoNodes& value, Reader& reader) {
    value.First = reader.MakeObject<Node>();
    reader.Read(value.First->Value);
    value.Second = reader.MakeObject<Node>();
    reader.Read(value.Second->Value);
}

TEST(CallObjects, AnObjectDroppedEarlyGoesAtOnceUnlessTheCallSharesAnArena) {
    PellixTypeMetadata::RegisterDeserializer<TwoNodes>(-1, &ReadTwoNodes, &ReadTwoNodes, &ReadTwoNodes, &ReadTwoNodes,
                                                       false);
    const std::vector<std::uint8_t> bytes{7, 9};
    destroyedNodes = 0;
    TwoNodes read = PellixDeserializer::Deserialize<TwoNodes>(bytes);
    ASSERT_TRUE(read.First && read.Second);
    EXPECT_EQ(read.First->Value, 7);
    EXPECT_EQ(read.Second->Value, 9);
    EXPECT_EQ(destroyedNodes, 0);

    read.First.reset();
    EXPECT_EQ(destroyedNodes, PellixDeserializer::UsesObjectArena ? 0 : 1);
    EXPECT_EQ(read.Second->Value, 9);
    read.Second.reset();
    EXPECT_EQ(destroyedNodes, 2) << "both gone with the last pointer";

    TwoNodes kept;  // the in-place front end makes its objects the same way
    PellixDeserializer::Deserialize(std::span<const std::uint8_t>(bytes), kept);
    kept.Second.reset();
    EXPECT_EQ(destroyedNodes, PellixDeserializer::UsesObjectArena ? 2 : 3);
    EXPECT_EQ(kept.First->Value, 7);
}

}  // namespace
