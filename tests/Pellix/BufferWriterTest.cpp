#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Pellix.Core/Internal/ArrayBuffer.h"
#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/Writer.h"

namespace {

using namespace Pellix::Core;

TEST(PellixArrayBufferWriterTest, GrowsKeepingCommittedBytes) {
    // Room for a single int32 is asked for, so the 4000 bytes written below have to outgrow it
    // without losing what was committed before.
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
    // A hint of 0 still has to yield at least one byte, however full the buffer is.
    EXPECT_GE(buffer.GetSpan(0).size(), 1U);
}

TEST(PellixArrayBufferWriterTest, ClearKeepsCapacityAndStorage) {
    PellixArrayBufferWriter buffer(2048);
    // 5000 bytes exceed the initial 2048, so this address belongs to storage that has already
    // grown. Clear must keep that storage, not go back to the first size.
    const std::uint8_t* storage = buffer.GetSpan(5000).data();
    buffer.Advance(5000);
    const std::int32_t capacity = buffer.Buffer()->Capacity();

    buffer.Clear();
    EXPECT_EQ(buffer.WrittenCount(), 0);
    EXPECT_TRUE(buffer.WrittenSpan().empty());
    EXPECT_EQ(buffer.Buffer()->Capacity(), capacity);
    // The same address for the same request shows both that the write position is back at the
    // start and that nothing was reallocated.
    EXPECT_EQ(buffer.GetSpan(5000).data(), storage);
}

// Writes count bytes 0, 1, 2, ... and takes them.
std::vector<std::uint8_t> WriteAndTake(PellixArrayBufferWriter& buffer, std::int32_t count) {
    Writer writer(buffer);
    for (std::int32_t i = 0; i < count; ++i) {
        // The cast wraps at 256, so byte 256 is 0 again and the pattern repeats.
        writer.Write(static_cast<std::uint8_t>(i));
    }
    return buffer.TakeWritten();
}

TEST(PellixArrayBufferWriterTest, TakeWrittenGivesExactlyTheWrittenBytesAndKeepsTheCapacity) {
    struct Case {
        const char* name;
        std::int32_t count;
        bool handsOverStorage;  // the bytes fill at least half of the storage
    };
    const Case cases[] = {{"nothing written", 0, false},
                          {"a few bytes of a large buffer are copied", 10, false},
                          {"a full buffer is handed over", 300'000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PellixArrayBufferWriter buffer(2048);
        WriteAndTake(buffer, 300'000);  // grows the buffer first
        // Taken after the warm-up, since that take may itself have given its storage away. What
        // counts is the address the next take starts from.
        const std::uint8_t* storage = buffer.Buffer()->Data();

        const auto taken = WriteAndTake(buffer, c.count);
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(c.count));
        for (std::int32_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(taken[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i)) << i;
        }
        // An empty vector's data() says nothing about where its bytes came from, so a count of 0
        // is settled before the addresses are compared.
        EXPECT_EQ(c.count != 0 && taken.data() == storage, c.handsOverStorage);
        EXPECT_EQ(buffer.WrittenCount(), 0);

        // The buffer serves the next use as before (after a hand-over, from reserved storage it fills step by step).
        std::vector<std::uint8_t> expected(300'000);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = static_cast<std::uint8_t>(i);
        }
        EXPECT_EQ(WriteAndTake(buffer, 300'000), expected);
    }
}

TEST(PellixArrayBufferWriterTest, RefusesBadCountsAndHints) {
    PellixArrayBufferWriter buffer(8);
    EXPECT_THROW(buffer.GetSpan(-1), ArgumentOutOfRangeError);
    EXPECT_THROW(buffer.GetMemory(-1), ArgumentOutOfRangeError);
    const auto space = buffer.GetSpan(8);
    // The span may be larger than the 8 bytes asked for, so the first refused count is one past
    // its real size, not 9.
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
    // A bool takes one byte, and the count is read from the shared buffer itself to show that the
    // writer wraps it and doesn't copy it.
    EXPECT_EQ(shared->WrittenCount(), 1);
    EXPECT_EQ(static_cast<const std::shared_ptr<Internal::ArrayBuffer>&>(buffer), shared);
}

TEST(PellixErrorTest, EveryKindIsAPellixErrorAndItsStandardBase) {
    try {
        // The message comes first and the parameter name second here, whereas the single argument
        // of ArgumentNullError is the parameter name, as the last check shows.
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

}  // namespace
