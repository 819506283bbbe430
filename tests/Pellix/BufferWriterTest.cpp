#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Pellix.Core/Internal/ArrayBuffer.h"
#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/Writer.h"

namespace {

using namespace Pellix::Core;

TEST(PellixArrayBufferWriterTest, GrowsKeepingCommittedBytes) {
    PellixArrayBufferWriter buffer(4);
    Writer writer(buffer);
    for (std::int32_t i = 0; i < 1000; ++i) {
        writer.Write(i);
    }
    ASSERT_EQ(buffer.WrittenCount(), 4000);
    const auto written = buffer.WrittenSpan();
    for (std::int32_t i = 0; i < 1000; ++i) {
        std::int32_t value = 0;
        std::memcpy(&value, written.data() + 4 * i, 4);
        ASSERT_EQ(value, i);
    }
    EXPECT_GE(buffer.GetSpan(0).size(), 1U);
}

TEST(PellixArrayBufferWriterTest, ClearKeepsCapacityAndStorage) {
    PellixArrayBufferWriter buffer(2048);
    const std::uint8_t* storage = buffer.GetSpan(5000).data();
    buffer.Advance(5000);
    const std::int32_t capacity = buffer.Buffer()->Capacity();

    buffer.Clear();
    EXPECT_EQ(buffer.WrittenCount(), 0);
    EXPECT_TRUE(buffer.WrittenSpan().empty());
    EXPECT_EQ(buffer.Buffer()->Capacity(), capacity);
    EXPECT_EQ(buffer.GetSpan(5000).data(), storage);
}

TEST(PellixArrayBufferWriterTest, RefusesBadCountsAndHints) {
    PellixArrayBufferWriter buffer(8);
    EXPECT_THROW(buffer.GetSpan(-1), ArgumentOutOfRangeError);
    EXPECT_THROW(buffer.GetMemory(-1), ArgumentOutOfRangeError);
    const auto space = buffer.GetSpan(8);
    EXPECT_THROW(buffer.Advance(static_cast<std::int32_t>(space.size()) + 1), InvalidOperationError);
    EXPECT_THROW(buffer.Advance(-1), ArgumentOutOfRangeError);
    EXPECT_EQ(buffer.WrittenCount(), 0);
    EXPECT_THROW(PellixArrayBufferWriter(0), ArgumentOutOfRangeError);
    EXPECT_THROW(PellixArrayBufferWriter(std::shared_ptr<Internal::ArrayBuffer>()), ArgumentNullError);
}

TEST(PellixArrayBufferWriterTest, WrapsAnExistingBuffer) {
    auto shared = std::make_shared<Internal::ArrayBuffer>(16);
    PellixArrayBufferWriter buffer(shared);
    Writer writer(buffer);
    writer.Write(true);
    EXPECT_EQ(shared->WrittenCount(), 1);
    EXPECT_EQ(static_cast<const std::shared_ptr<Internal::ArrayBuffer>&>(buffer), shared);
}

TEST(PellixErrorTest, EveryKindIsAPellixErrorAndItsStandardBase) {
    try {
        throw ArgumentOutOfRangeError("too short", "length");
    } catch (const PellixError& e) {
        EXPECT_STREQ(e.what(), "too short");
        EXPECT_STREQ(e.TypeName(), "ArgumentOutOfRangeError");
    }
    EXPECT_THROW(throw IndexOutOfRangeError("x"), std::out_of_range);
    EXPECT_THROW(throw ArgumentNullError("value"), std::invalid_argument);
    EXPECT_THROW(throw InvalidOperationError("x"), std::logic_error);
    EXPECT_EQ(ArgumentNullError("value").ParamName(), "value");
}

} // namespace
