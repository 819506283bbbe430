#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/TypeCollector.h"
#include "Pellix.Core/Utf.h"
#include "Pellix.Core/Writer.h"
#include "PellixTestSupport.h"

namespace {

using namespace Pellix::Core;
using PellixTest::Bytes;
using PellixTest::ByteVector;
using PellixTest::Concat;
using PellixTest::Written;

// The 16-bit underlying type and the two different bytes make both the width and the byte order of
// a written enum visible.
enum class Color : std::uint16_t { Red = 0x0102 };

struct EncodingCase {
    const char* name;
    // std::function lets lambdas of different types share one table. Rows that capture by
    // reference depend on those locals outliving the ExpectEncodings call.
    std::function<void(Writer&)> write;
    ByteVector expected;
};

void ExpectEncodings(const std::vector<EncodingCase>& cases) {
    for (const auto& c : cases) {
        // Adds the row's name to a failure message. As EXPECT_EQ does not stop the loop, the
        // remaining rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.write), c.expected);
    }
}

// A header is the count with bit 31 set, high byte first: 258 is 0x0102 and gives 80 00 01 02. Its
// first byte is therefore at least 0x80 and can't be mistaken for the single 0x00 that stands for
// an absent collection.
TEST(WriterTest, CollectionHeadersAreBigEndianWithTheTopBitSet) {
    ExpectEncodings({
        {"count 0", [](Writer& w) { w.UnsafeWrite(TypeCollector::GetCollectionHeader(0)); }, Bytes({0x80, 0, 0, 0})},
        {"count 1", [](Writer& w) { w.UnsafeWrite(TypeCollector::GetCollectionHeader(1)); }, Bytes({0x80, 0, 0, 1})},
        {"count 258", [](Writer& w) { w.WriteCollectionHeader(258); }, Bytes({0x80, 0, 1, 2})},
        {"count 2^31-1", [](Writer& w) { w.WriteCollectionHeader(2147483647); }, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"EmptyCollectionHeader", [](Writer& w) { w.UnsafeWrite(TypeCollector::EmptyCollectionHeader); },
         Bytes({0x80, 0, 0, 0})},
    });
    // Bit 31 is taken by the marker, so a negative count has no encoding of its own and must be
    // refused.
    EXPECT_THROW(TypeCollector::GetCollectionHeader(-1), ArgumentOutOfRangeError);
}

TEST(WriterTest, PlainValuesAreLittleEndianImages) {
    // A plain optional puts a marker byte before its value, so a present int32 takes five bytes
    // and an absent one takes one. Values written together in one UnsafeWrite call follow each
    // other without alignment gaps: 4 + 1 + 8 + 2 gives 15 bytes.
    ExpectEncodings({
        {"true", [](Writer& w) { w.Write(true); }, Bytes({0x01})},
        {"false", [](Writer& w) { w.Write(false); }, Bytes({0x00})},
        {"byte", [](Writer& w) { w.Write(std::uint8_t{0xFF}); }, Bytes({0xFF})},
        {"sbyte", [](Writer& w) { w.Write(std::int8_t{-1}); }, Bytes({0xFF})},
        {"int32 -2", [](Writer& w) { w.Write(std::int32_t{-2}); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF})},
        {"uint16", [](Writer& w) { w.Write(std::uint16_t{0x0102}); }, Bytes({0x02, 0x01})},
        {"char16 U+00E9", [](Writer& w) { w.Write(u'\u00E9'); }, Bytes({0xE9, 0x00})},
        {"int64", [](Writer& w) { w.Write(std::int64_t{0x0102030405060708}); },
         Bytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
        {"float 1.0", [](Writer& w) { w.Write(1.0f); }, Bytes({0x00, 0x00, 0x80, 0x3F})},
        {"double -2.5", [](Writer& w) { w.Write(-2.5); }, Bytes({0, 0, 0, 0, 0, 0, 0x04, 0xC0})},
        {"enum", [](Writer& w) { w.Write(Color::Red); }, Bytes({0x02, 0x01})},
        {"optional present", [](Writer& w) { w.Write(std::optional<std::int32_t>{5}); }, Bytes({0x01, 5, 0, 0, 0})},
        {"optional absent", [](Writer& w) { w.Write(std::optional<std::int32_t>{}); }, Bytes({0x00})},
        {"several back to back", [](Writer& w) { w.UnsafeWrite(std::int32_t{-2}, std::uint8_t{7}, -2.5, Color::Red); },
         Bytes({0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 0, 0, 0, 0x04, 0xC0, 0x02, 0x01})},
    });
}

// Two fields of the same size leave no gap, so this record qualifies as a plain value on every
// compiler the tests accept.
struct Unpadded {
    std::uint16_t a;
    std::uint16_t b;
};

// The int32 needs an offset divisible by four, which leaves three padding bytes after the first
// field and makes the record eight bytes long.
struct Padded {
    std::uint8_t small;
    std::int32_t large;
};

static_assert(PlainValue<Unpadded>);
static_assert(!PlainValue<std::optional<int>>, "optionals have their own encoding");
// The object bytes of a pointer or a string hold addresses rather than the content, so copying
// them as a plain image would be meaningless to a reader.
static_assert(!PlainValue<const int*>);
static_assert(!PlainValue<std::string>);
static_assert(PlainValue<Padded> == bool(PELLIX_HAS_CLEAR_PADDING),
              "padded records qualify only where their padding can be zeroed");

TEST(WriterTest, RecordIsWrittenWithFieldsAtAlignedOffsetsAndZeroPadding) {
    ExpectEncodings({{"unpadded", [](Writer& w) { w.Write(Unpadded{0x0102, 0x0304}); }, Bytes({2, 1, 4, 3})}});
#if PELLIX_HAS_CLEAR_PADDING
    // Garbage in the padding of the source object must not reach the output.
    alignas(Padded) unsigned char storage[sizeof(Padded)];
    // Makes the padding recognisable. The placement new below has no parentheses on purpose: it
    // only default-initialises, whereas Padded() would zero the storage and take the garbage away.
    std::memset(storage, 0xAA, sizeof storage);
    auto* record = new (storage) Padded;
    record->small = 0x11;
    record->large = 0x22334455;
    // The three bytes after 0x11 must come out as zero, first for a single record and then for one
    // inside a vector, where records are written as a run behind a header.
    EXPECT_EQ(Written([&](Writer& w) { w.Write(*record); }), Bytes({0x11, 0, 0, 0, 0x55, 0x44, 0x33, 0x22}));
    EXPECT_EQ(Written([&](Writer& w) { w.Write(std::vector<Padded>{*record}); }),
              Bytes({0x80, 0, 0, 1, 0x11, 0, 0, 0, 0x55, 0x44, 0x33, 0x22}));
#else
    GTEST_SKIP() << "padded records are refused by PlainValue on this compiler";
#endif
}

TEST(WriterTest, SequencesOfPlainValues) {
    std::vector<std::int32_t> withSpareCapacity{1, 2};
    withSpareCapacity.reserve(64);
    const std::array<std::uint16_t, 2> fixed{0x0102, 0x0304};
    ExpectEncodings({
        {"absent array", [](Writer& w) { w.Write(std::optional<std::vector<std::int32_t>>{}); }, Bytes({0x00})},
        {"empty array", [](Writer& w) { w.Write(std::vector<std::int32_t>{}); }, Bytes({0x80, 0, 0, 0})},
        {"empty present optional",
         [](Writer& w) { w.Write(std::optional<std::vector<std::int32_t>>{std::vector<std::int32_t>{}}); },
         Bytes({0x80, 0, 0, 0})},
        {"list with spare capacity writes its count only", [&](Writer& w) { w.Write(withSpareCapacity); },
         Bytes({0x80, 0, 0, 2, 1, 0, 0, 0, 2, 0, 0, 0})},
        {"std::array", [&](Writer& w) { w.Write(fixed); }, Bytes({0x80, 0, 0, 2, 2, 1, 4, 3})},
        {"span", [&](Writer& w) { w.Write(std::span<const std::int32_t>(withSpareCapacity).subspan(1)); },
         Bytes({0x80, 0, 0, 1, 2, 0, 0, 0})},
        {"empty run", [](Writer& w) { w.Write(std::span<const std::int32_t>{}); }, Bytes({0x80, 0, 0, 0})},
        {"counted collection in enumeration order",
         [](Writer& w) {
             w.Write(std::set<std::uint8_t>{3, 1, 2});
         },
         Bytes({0x80, 0, 0, 3, 1, 2, 3})},
        {"deque",
         [](Writer& w) {
             w.Write(std::deque<std::int16_t>{-1, 1});
         },
         Bytes({0x80, 0, 0, 2, 0xFF, 0xFF, 1, 0})},
        {"vector<bool>",
         [](Writer& w) {
             w.Write(std::vector<bool>{true, false});
         },
         Bytes({0x80, 0, 0, 2, 1, 0})},
        {"run without header", [&](Writer& w) { w.WriteSpanWithoutHeader(fixed); }, Bytes({2, 1, 4, 3})},
        {"empty run without header", [](Writer& w) { w.WriteSpanWithoutHeader(std::vector<std::int32_t>{}); },
         Bytes({})},
    });
}

TEST(WriterTest, SequencesOfOptionalPlainValues) {
    using Optionals = std::vector<std::optional<std::uint8_t>>;
    ExpectEncodings({
        {"absent", [](Writer& w) { w.Write(std::optional<Optionals>{}); }, Bytes({0x00})},
        {"empty", [](Writer& w) { w.Write(Optionals{}); }, Bytes({0x80, 0, 0, 0})},
        {"mixed",
         [](Writer& w) {
             w.Write(Optionals{1, std::nullopt, 3});
         },
         Bytes({0x80, 0, 0, 3, 1, 1, 0, 1, 3})},
        {"span",
         [](Writer& w) {
             const std::optional<std::int16_t> values[] = {std::nullopt, std::int16_t{-2}};
             w.Write(std::span(values));
         },
         Bytes({0x80, 0, 0, 2, 0, 1, 0xFE, 0xFF})},
    });
}

TEST(WriterTest, DictionariesArePairRecordsWithZeroPadding) {
    ExpectEncodings({
        {"absent", [](Writer& w) { w.Write(std::optional<std::map<std::int32_t, std::int64_t>>{}); }, Bytes({0x00})},
        {"empty", [](Writer& w) { w.Write(std::map<std::int32_t, std::int64_t>{}); }, Bytes({0x80, 0, 0, 0})},
        {"32-bit key, 64-bit value: 16-byte record",
         [](Writer& w) {
             w.Write(std::map<std::int32_t, std::int64_t>{{1, 2}});
         },
         Bytes({0x80, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})},
        {"8-bit key, 16-bit value: 4-byte record",
         [](Writer& w) {
             w.Write(std::map<std::uint8_t, std::uint16_t>{{1, 0x0203}, {4, 0x0506}});
         },
         Bytes({0x80, 0, 0, 2, 1, 0, 3, 2, 4, 0, 6, 5})},
        {"unordered_map",
         [](Writer& w) {
             w.Write(std::unordered_map<std::uint8_t, std::uint8_t>{{7, 8}});
         },
         Bytes({0x80, 0, 0, 1, 7, 8})},
    });
}

TEST(WriterTest, StringsInBothForms) {
    // Write gives the UTF-16 form whichever encoding the text comes in, and WriteUtf8 gives the
    // UTF-8 form. The header counts units in the first and bytes in the second: the six bytes C3
    // A9 F0 9F 98 80 are counted as 3, one unit for U+00E9 and a surrogate pair for the next
    // character, while WriteUtf8 counts C3 A9 as 2. UTF-16 input is copied without validation, so
    // a lone surrogate survives, but malformed UTF-8 is replaced during conversion.
    ExpectEncodings({
        {"UTF-16 absent", [](Writer& w) { w.Write(std::optional<std::u16string>{}); }, Bytes({0x00})},
        {"UTF-16 null pointer", [](Writer& w) { w.Write(static_cast<const char16_t*>(nullptr)); }, Bytes({0x00})},
        {"UTF-16 empty", [](Writer& w) { w.Write(u""); }, Bytes({0x80, 0, 0, 0})},
        {"UTF-16 A", [](Writer& w) { w.Write(u"A"); }, Bytes({0x80, 0, 0, 1, 0x41, 0})},
        {"UTF-16 U+00E9", [](Writer& w) { w.Write(std::u16string(u"\u00E9")); }, Bytes({0x80, 0, 0, 1, 0xE9, 0})},
        {"UTF-16 unpaired surrogate unchanged", [](Writer& w) { w.Write(std::u16string(1, char16_t{0xD800})); },
         Bytes({0x80, 0, 0, 1, 0x00, 0xD8})},
        {"UTF-8 text into the UTF-16 form", [](Writer& w) { w.Write("\xC3\xA9\xF0\x9F\x98\x80"); },
         Bytes({0x80, 0, 0, 3, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE})},
        {"ASCII text into the UTF-16 form", [](Writer& w) { w.Write("Ab~"); },
         Bytes({0x80, 0, 0, 3, 0x41, 0, 0x62, 0, 0x7E, 0})},
        {"invalid UTF-8 becomes U+FFFD", [](Writer& w) { w.Write(std::string("\xFF")); },
         Bytes({0x80, 0, 0, 1, 0xFD, 0xFF})},
        {"std::string absent", [](Writer& w) { w.Write(std::optional<std::string>{}); }, Bytes({0x00})},
        {"UTF-8 form A", [](Writer& w) { w.WriteUtf8("A"); }, Bytes({0x80, 0, 0, 1, 0x41})},
        {"UTF-8 form empty", [](Writer& w) { w.WriteUtf8(std::string()); }, Bytes({0x80, 0, 0, 0})},
        {"UTF-8 form absent", [](Writer& w) { w.WriteUtf8(std::optional<std::string>{}); }, Bytes({0x00})},
        {"UTF-8 form counts bytes", [](Writer& w) { w.WriteUtf8("\xC3\xA9"); }, Bytes({0x80, 0, 0, 2, 0xC3, 0xA9})},
        {"UTF-8 form from code units", [](Writer& w) { w.WriteUtf8(u"\u00E9"); }, Bytes({0x80, 0, 0, 2, 0xC3, 0xA9})},
    });
}

TEST(WriterTest, AdvanceThenPutLengthMakesASlice) {
    const auto bytes = Written([](Writer& w) {
        // Reserves the four bytes of the length field and returns where they start, which is the
        // value PutLength needs later.
        const std::int32_t position = w.Advance(4);
        EXPECT_EQ(position, 0);
        w.Write(std::uint8_t{0xA1});
        w.Write(std::uint16_t{0xB2C3});
        // The stored length includes its own four bytes: 4 + 1 + 2 gives 7. It is little-endian,
        // unlike a collection header.
        w.PutLength(position);
    });
    EXPECT_EQ(bytes, Bytes({0x07, 0, 0, 0, 0xA1, 0xC3, 0xB2}));
}

TEST(WriterTest, WorkedExampleListOfTwoStrings) {
    const auto bytes = Written([](Writer& w) {
        const std::u16string strings[] = {u"ab", u"xyz"};
        w.WriteCollectionHeader(2);
        for (const auto& s : strings) {
            const std::int32_t position = w.Advance(4);
            w.Write(s);
            w.PutLength(position);
        }
    });
    EXPECT_EQ(bytes, Bytes({0x80, 0,    0, 2, 0x0C, 0,    0, 0, 0x80, 0,    0, 2,    0x61, 0,    0x62,
                            0,    0x0E, 0, 0, 0,    0x80, 0, 0, 3,    0x78, 0, 0x79, 0,    0x7A, 0}));
}

TEST(WriterTest, StringSliceIsTheSliceOfTheString) {
    ExpectEncodings({
        {"absent", [](Writer& w) { w.WriteStringSlice(std::nullopt); }, Bytes({0x05, 0, 0, 0, 0x00})},
        {"empty", [](Writer& w) { w.WriteStringSlice(std::u16string()); }, Bytes({0x08, 0, 0, 0, 0x80, 0, 0, 0})},
        {"ab", [](Writer& w) { w.WriteStringSlice(u"ab"); }, Bytes({0x0C, 0, 0, 0, 0x80, 0, 0, 2, 0x61, 0, 0x62, 0})},
    });
}

// A buffer that is not a PellixArrayBufferWriter: the Writer goes through the interface, and the space it hands
// out is exactly as long as asked.
class ExactBufferWriter final : public IPellixBufferWriter {
public:
    void Advance(std::int32_t count) override {
        // Committing more than was last handed out fails the test and leaves the counters alone. A
        // negative count turns into a huge unsigned value and fails here too.
        ASSERT_LE(static_cast<std::size_t>(count), _free);
        _written += static_cast<std::size_t>(count);
        // The space can be committed once; another non-zero Advance needs a new GetSpan first.
        _free = 0;
    }
    std::span<std::uint8_t> GetMemory(std::int32_t sizeHint) override { return GetSpan(sizeHint); }
    std::span<std::uint8_t> GetSpan(std::int32_t sizeHint) override {
        // A hint of zero still yields one byte, so the span is never empty.
        _free = static_cast<std::size_t>(std::max(sizeHint, 1));
        // Keeps the committed bytes and sets the size to exactly what was asked for. The resize
        // may move the storage, so spans obtained earlier must not be used afterwards.
        _bytes.resize(_written + _free);
        return {_bytes.data() + _written, _free};
    }
    std::int32_t WrittenCount() const override { return static_cast<std::int32_t>(_written); }
    // Covers just the committed bytes, not the space handed out behind them, and stays valid until
    // the next GetSpan.
    std::span<const std::uint8_t> WrittenSpan() const override { return {_bytes.data(), _written}; }
    std::span<const std::uint8_t> WrittenMemory() const override { return WrittenSpan(); }

private:
    // Holds the committed bytes followed by the space last handed out, so it can be longer than
    // the written count.
    ByteVector _bytes;
    std::size_t _written = 0;
    // Size of the span last handed out, or zero once it has been committed.
    std::size_t _free = 0;
};

TEST(WriterTest, StringSlicesWriteTheSliceOfEachStringInTurn) {
    // Code-unit runs around the inline copy's 16-byte steps and its 256-byte limit.
    std::vector<std::optional<std::u16string>> strings = {std::nullopt, std::u16string()};
    // A unit takes two bytes, so 7, 8 and 9 units lie around one 16-byte step, and 127, 128 and
    // 129 units are 254, 256 and 258 bytes, around the limit.
    for (const std::size_t length : {1, 7, 8, 9, 16, 17, 60, 127, 128, 129, 1000}) {
        std::u16string text(length, u'a');
        for (std::size_t i = 0; i < length; ++i) {
            // Units differ within a text, so a step copied twice or out of order is noticed. The
            // longest text ends at 0x04E7, well below the surrogates.
            text[i] = static_cast<char16_t>(0x0100 + i);
        }
        strings.emplace_back(std::move(text));
    }
    // Puts an absent string at the end as well as at the start, so the last slice is the shortest
    // kind.
    strings.emplace_back(std::nullopt);
    // The single-slice call is the reference here; its own bytes are pinned by the test before.
    const auto oneByOne = Written([&](Writer& w) {
        for (const auto& text : strings) {
            w.WriteStringSlice(text);
        }
    });
    EXPECT_EQ(Written([&](Writer& w) { w.WriteStringSlices(strings); }), oneByOne);

    // Repeats the comparison with a buffer that has no spare room, where a write past the
    // requested size would go beyond the span.
    ExactBufferWriter buffer;
    Writer writer(buffer);
    writer.WriteStringSlices(strings);
    const auto span = buffer.WrittenSpan();
    EXPECT_EQ(ByteVector(span.begin(), span.end()), oneByOne);

    // Past several batches and growth steps of the array storage: slices written in place and in batches alternate.
    std::vector<std::optional<std::u16string>> many;
    ByteVector manyOneByOne;
    // A slice contains lengths but no positions, so repeating the expected bytes is valid wherever
    // a round lands. Fourteen strings of 3110 bytes in total, sixty times over, make 186600 bytes.
    for (int round = 0; round < 60; ++round) {
        many.insert(many.end(), strings.begin(), strings.end());
        manyOneByOne.insert(manyOneByOne.end(), oneByOne.begin(), oneByOne.end());
    }
    EXPECT_EQ(Written([&](Writer& w) { w.WriteStringSlices(many); }), manyOneByOne);
}

TEST(WriterTest, Utf8TextGetsTheUnitsOfToUtf16WithRoomOrWithout) {
    for (const std::string& text : PellixTest::AsciiRunTexts()) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::u16string units = Utf::ToUtf16(text);
        const ByteVector expected =
            Concat({Written([&](Writer& w) { w.WriteCollectionHeader(static_cast<std::int32_t>(units.size())); }),
                    PellixTest::UnitBytes(units)});
        PellixArrayBufferWriter roomy(4096);  // room for two units per byte: one pass
        Writer inArray(roomy);
        inArray.Write(text);
        EXPECT_EQ(ByteVector(roomy.WrittenSpan().begin(), roomy.WrittenSpan().end()), expected);

        ExactBufferWriter exact;  // counted first, then exactly that much asked for
        Writer throughInterface(exact);
        throughInterface.Write(text);
        EXPECT_EQ(ByteVector(exact.WrittenSpan().begin(), exact.WrittenSpan().end()), expected);
    }
}

TEST(WriterTest, AnyBufferWriterGetsTheSameBytes) {
    const auto write = [](Writer& w) {
        w.Write(std::int32_t{-2});
        w.Write(std::optional<std::u16string>(u"xyz"));
        w.Write("caf\xC3\xA9");
        w.Write(std::vector<std::uint16_t>{1, 2, 3});
        // The slice starts in the middle of the output, so the length must be taken from this
        // position and not from the start of the buffer.
        const std::int32_t position = w.Advance(4);
        w.Write(true);
        w.PutLength(position);
        w.WriteStringSlice(u"ab");
        w.WriteStringSlice(std::nullopt);
        w.UnsafeWrite(std::int16_t{3}, 0.5f);
        // Patches the very first bytes after many more requests for space, by which time the
        // storage may have moved. A pointer kept from the first write would miss them.
        w.PutBack(std::uint16_t{0xBEEF}, 0);
    };
    ExactBufferWriter buffer;
    Writer writer(buffer);
    write(writer);
    // The Writer's own count has to agree with what the buffer has been told, with nothing left
    // uncommitted.
    EXPECT_EQ(writer.WrittenCount(), buffer.WrittenCount());
    const auto span = buffer.WrittenSpan();
    EXPECT_EQ(ByteVector(span.begin(), span.end()), Written(write));
    // The int32 -2 began as FE FF FF FF, and the patch replaces its first two bytes. This checks
    // fixed values, as the comparison above would also pass if both outputs lacked the patch.
    EXPECT_EQ(ByteVector(span.begin(), span.begin() + 4), Bytes({0xEF, 0xBE, 0xFF, 0xFF}));
}

TEST(WriterTest, PutBackOverwritesCommittedBytes) {
    const auto bytes = Written([](Writer& w) {
        w.Write(std::int32_t{0});
        w.Write(std::uint8_t{9});
        // Writes FE FF at offset 1, inside the int32 and not aligned for a 16-bit value. The total
        // stays at five bytes, so a patch doesn't move the end of the output.
        w.PutBack(std::int16_t{-2}, 1);
    });
    EXPECT_EQ(bytes, Bytes({0, 0xFE, 0xFF, 0, 9}));
}

TEST(WriterTest, PatchesOutsideTheCommittedBytesFailAndChangeNothing) {
    PellixArrayBufferWriter buffer(16);
    Writer writer(buffer);
    writer.Write(std::int32_t{0x01020304});
    writer.Write(std::int16_t{0x0506});
    const auto before = Written([](Writer& w) {
        w.Write(std::int32_t{0x01020304});
        w.Write(std::int16_t{0x0506});
    });

    EXPECT_THROW(writer.PutBack(std::int32_t{-1}, writer.WrittenCount() - 2), ArgumentError);
    EXPECT_THROW(writer.PutLength(3), ArgumentError);
    EXPECT_THROW(writer.PutLength(-1), ArgumentOutOfRangeError);
    EXPECT_THROW(writer.PutBack(std::uint8_t{0}, 7), ArgumentOutOfRangeError);
    EXPECT_THROW(writer.Advance(-1), ArgumentOutOfRangeError);

    const auto span = buffer.WrittenSpan();
    EXPECT_EQ(ByteVector(span.begin(), span.end()), before);
}

// A sized range that only claims its count: the sizes are refused before any element is touched.
template <class T>
struct ClaimedRun {
    std::size_t count;
    // A null start means that copying the claimed number of elements would read through a null
    // pointer, so the size check has to come first.
    const T* begin() const { return nullptr; }
    const T* end() const { return nullptr; }
    std::size_t size() const { return count; }
};

TEST(WriterTest, OversizedWritesAreRefusedBeforeAnythingIsCommitted) {
    PellixArrayBufferWriter buffer(16);
    Writer writer(buffer);
    // One committed byte gives the final count something to be compared with.
    writer.Write(std::uint8_t{7});
    EXPECT_THROW(writer.WriteCollectionHeader(-5), ArgumentOutOfRangeError);
    // The count alone would fit a header, but four bytes each exceed the int32 maximum of
    // 2147483647. With char16_t below, 1.1e9 units make 2.2e9 bytes and fail for the same reason.
    EXPECT_THROW(writer.Write(ClaimedRun<std::int32_t>{600'000'000}), ArgumentOutOfRangeError) << "2.4e9 bytes";
    EXPECT_THROW(writer.Write(ClaimedRun<std::uint8_t>{3'000'000'000}), ArgumentOutOfRangeError)
        << "count beyond the header's range";
    EXPECT_THROW(writer.WriteSpanWithoutHeader(ClaimedRun<std::int32_t>{600'000'000}), ArgumentOutOfRangeError);
    EXPECT_THROW(writer.Write(ClaimedRun<char16_t>{1'100'000'000}), ArgumentOutOfRangeError);
    // Still the single byte from the start: the refused calls have not even left a header behind.
    EXPECT_EQ(writer.WrittenCount(), 1);
}

TEST(WriterTest, NewWriterHasEmptyCache) {
    PellixArrayBufferWriter buffer(16);
    const Writer writer(buffer);
    // The cache must start as null and zero, so that the first lookup can't take leftover values
    // for a hit.
    EXPECT_EQ(writer.CachedSerializer, nullptr);
    EXPECT_EQ(writer.CachedTypeHandle, 0U);
    // Compares addresses, since the Writer has to work on the caller's buffer itself and not on a
    // copy.
    EXPECT_EQ(&writer.BufferWriter(), &buffer);
}

}  // namespace
