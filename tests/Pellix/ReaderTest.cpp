#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Utf.h"
#include "PellixTestSupport.h"

namespace {

using namespace Pellix::Core;
using PellixTest::Bytes;
using PellixTest::ByteVector;
using PellixTest::Written;

using Int32Vector = std::optional<std::vector<std::int32_t>>;

TEST(ReaderTest, CollectionHeaderDecoding) {
    struct Case {
        ByteVector bytes;
        bool present;
        std::int32_t count;
        std::size_t consumed;
    };
    const std::vector<Case> cases = {
        {Bytes({0x00, 0x80, 0, 0, 5}), false, 0, 1},  // 00 is absent whatever follows
        {Bytes({0x80, 0, 0, 0}), true, 0, 4},          {Bytes({0x80, 0, 0, 1}), true, 1, 4},
        {Bytes({0x80, 0, 1, 2}), true, 258, 4},        {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), true, INT_MAX, 4},
        {Bytes({0x05, 0, 0, 1}), true, 0x05000001, 4},  // top bit only cleared, never tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        Reader reader(c.bytes);
        std::int32_t count = -1;
        EXPECT_EQ(reader.ReadCollectionHeader(count), c.present);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(reader.Remaining(), c.bytes.size() - c.consumed);
    }
}

TEST(ReaderTest, EmptyReaderIsEofAndHeaderFailsWithIndexError) {
    Reader reader(std::span<const std::uint8_t>{});
    EXPECT_TRUE(reader.Eof());
    std::int32_t count = 0;
    EXPECT_THROW(reader.ReadCollectionHeader(count), IndexOutOfRangeError);
}

TEST(ReaderTest, PlainValuesAndFlags) {
    // Split by the reads below: 02 and 01 as bools, FE FF FF FF as an int32, E9 00 as a UTF-16
    // unit, 02 as an absent optional, 01 07 00 as a present int16, and 00 as an absent one.
    const auto bytes = Bytes({0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xE9, 0x00, 0x02, 0x01, 7, 0, 0x00});
    Reader reader(bytes);
    bool flag = true;
    reader.Read(flag);
    EXPECT_FALSE(flag) << "only 01 is true";
    reader.Read(flag);
    EXPECT_TRUE(flag);
    std::int32_t number = 0;
    reader.Read(number);
    EXPECT_EQ(number, -2);
    char16_t unit = 0;
    reader.UnsafeRead(unit);
    EXPECT_EQ(unit, u'\u00E9');
    // Starts with a value so that an absent flag has to clear it, not just leave it alone.
    std::optional<std::int16_t> optional = 5;
    reader.Read(optional);
    EXPECT_FALSE(optional) << "flag 02 is absent";
    EXPECT_EQ(reader.Remaining(), 4U) << "and consumes one byte";
    reader.Read(optional);
    EXPECT_EQ(optional, std::optional<std::int16_t>(7));
    reader.Read(optional);
    EXPECT_FALSE(optional);
    EXPECT_TRUE(reader.Eof());
}

TEST(ReaderTest, PeakLeavesThePositionUnchanged) {
    // Little-endian, unlike a collection header: 0x012C is 300.
    const auto bytes = Bytes({0x2C, 0x01, 0, 0});
    Reader reader(bytes);
    std::int32_t first = 0;
    std::int32_t second = 0;
    reader.Peak(first);
    reader.Peak(second);
    EXPECT_EQ(first, 300);
    EXPECT_EQ(second, 300);
    EXPECT_EQ(reader.Remaining(), 4U);
    reader.Advance(4);
    EXPECT_THROW(reader.Peak(first), ArgumentOutOfRangeError);
}

struct Padded {
    std::uint8_t small;
    // The int32 is aligned to 4 bytes, so three bytes of padding follow small. They are part of
    // the record's image, and a reader has to step over them.
    std::int32_t large;
};

// Records that PlainValue refuses on this compiler are skipped.
template <class Record>
void ExpectPaddingIgnored() {
    // The test has to be made at compile time: in a template the branch not taken is never
    // instantiated, so Read isn't compiled for a record that PlainValue refuses.
    if constexpr (PlainValue<Record>) {
        const auto bytes = Bytes({0x11, 0xAA, 0xBB, 0xCC, 0x55, 0x44, 0x33, 0x22});
        Reader reader(bytes);
        Record record{};
        reader.Read(record);
        // Members are compared one by one because AA BB CC fall into the padding, whose content
        // carries no meaning.
        EXPECT_EQ(record.small, 0x11);
        EXPECT_EQ(record.large, 0x22334455);
    } else {
        GTEST_SKIP() << "padded records are refused by PlainValue on this compiler";
    }
}

TEST(ReaderTest, RecordPaddingIsIgnored) { ExpectPaddingIgnored<Padded>(); }

// Every short read fails with its kind and consumes nothing of its own item.
TEST(ReaderTest, ShortReadsFailWithTheirErrorKind) {
    enum class Kind { Index, Argument };
    struct Case {
        const char* name;
        ByteVector bytes;
        std::function<void(Reader&)> read;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"bool on empty",
         {},
         [](Reader& r) {
             bool v;
             r.Read(v);
         },
         Kind::Index},
        {"byte on empty",
         {},
         [](Reader& r) {
             std::uint8_t v;
             r.Read(v);
         },
         Kind::Index},
        {"sbyte on empty",
         {},
         [](Reader& r) {
             std::int8_t v;
             r.Read(v);
         },
         Kind::Index},
        {"optional flag on empty",
         {},
         [](Reader& r) {
             std::optional<int> v;
             r.Read(v);
         },
         Kind::Index},
        {"string header on empty",
         {},
         [](Reader& r) {
             std::optional<std::u16string> v;
             r.Read(v);
         },
         Kind::Index},
        {"int32 from 3 bytes", Bytes({1, 2, 3}),
         [](Reader& r) {
             std::int32_t v;
             r.Read(v);
         },
         Kind::Argument},
        {"optional value cut short", Bytes({1, 2, 3}),
         [](Reader& r) {
             std::optional<std::int32_t> v;
             r.Read(v);
         },
         Kind::Argument},
        {"header body", Bytes({0x80, 0, 1}),
         [](Reader& r) {
             std::int32_t n;
             r.ReadCollectionHeader(n);
         },
         Kind::Argument},
        {"3 int32 in 8 bytes", Bytes({0x80, 0, 0, 3, 1, 0, 0, 0, 2, 0, 0, 0}),
         [](Reader& r) {
             Int32Vector v;
             r.Read(v);
         },
         Kind::Argument},
        {"byte length overflowing 32 bits", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}),
         [](Reader& r) {
             std::optional<std::vector<std::int64_t>> v;
             r.Read(v);
         },
         Kind::Argument},
        {"string body", Bytes({0x80, 0, 0, 2, 0x41, 0}),
         [](Reader& r) {
             std::optional<std::u16string> v;
             r.Read(v);
         },
         Kind::Argument},
        {"UTF-8 string body", Bytes({0x80, 0, 0, 2, 0x41}),
         [](Reader& r) {
             std::optional<std::string> v;
             r.ReadUtf8(v);
         },
         Kind::Argument},
        {"optional elements beyond the input", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0}),
         [](Reader& r) {
             std::optional<std::vector<std::optional<std::int32_t>>> v;
             r.Read(v);
         },
         Kind::Argument},
        {"second optional element missing", Bytes({0x80, 0, 0, 2, 1, 5, 0, 0, 0}),
         [](Reader& r) {
             std::optional<std::vector<std::optional<std::int32_t>>> v;
             r.Read(v);
         },
         Kind::Index},
        {"dictionary beyond the input", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
         [](Reader& r) {
             std::optional<std::map<std::int32_t, std::int32_t>> v;
             r.Read(v);
         },
         Kind::Argument},
        {"slice length field", Bytes({4, 0}), [](Reader& r) { r.Slice(); }, Kind::Argument},
        {"slice length 3", Bytes({3, 0, 0, 0}), [](Reader& r) { r.Slice(); }, Kind::Argument},
        {"slice longer than the data", Bytes({9, 0, 0, 0, 0}), [](Reader& r) { r.Slice(); }, Kind::Argument},
        {"negative slice length", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), [](Reader& r) { r.Slice(); }, Kind::Argument},
        {"string slice length field", Bytes({4, 0}),
         [](Reader& r) {
             std::optional<std::u16string> v;
             r.ReadStringSlice(v);
         },
         Kind::Argument},
        {"string slice length 3", Bytes({3, 0, 0, 0}),
         [](Reader& r) {
             std::optional<std::u16string> v;
             r.ReadStringSlice(v);
         },
         Kind::Argument},
        {"string slice longer than the data", Bytes({9, 0, 0, 0, 0x80, 0, 0, 0}),
         [](Reader& r) {
             std::optional<std::u16string> v;
             r.ReadStringSlice(v);
         },
         Kind::Argument},
        {"string header cut by its slice", Bytes({7, 0, 0, 0, 0x80, 0, 0, 0}),
         [](Reader& r) {
             std::optional<std::u16string> v;
             r.ReadStringSlice(v);
         },
         Kind::Argument},
        {"string units beyond their slice", Bytes({10, 0, 0, 0, 0x80, 0, 0, 2, 0x61, 0, 0x62, 0}),
         [](Reader& r) {
             std::optional<std::u16string> v;
             r.ReadStringSlice(v);
         },
         Kind::Argument},
        {"Advance too far", Bytes({1}), [](Reader& r) { r.Advance(2); }, Kind::Argument},
        {"Advance negative", Bytes({1}), [](Reader& r) { r.Advance(-1); }, Kind::Argument},
        {"GetBytes negative", Bytes({1}),
         [](Reader& r) {
             std::span<const std::uint8_t> b;
             r.GetBytes(-1, b);
         },
         Kind::Argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader(c.bytes);
        if (c.kind == Kind::Index) {
            EXPECT_THROW(c.read(reader), IndexOutOfRangeError);
        } else {
            EXPECT_THROW(c.read(reader), ArgumentOutOfRangeError);
        }
        const bool headerThenBody = c.bytes.size() > 4 && (c.bytes[0] & 0x80) != 0;
        if (!headerThenBody) {
            EXPECT_EQ(reader.Remaining(), c.bytes.size()) << "nothing of the failing item is consumed";
        }
    }
}

TEST(ReaderTest, ArraysAbsentEmptyAndFilled) {
    Int32Vector value = std::vector<std::int32_t>{9};
    const auto absent = Bytes({0x00, 0xAA});
    Reader absentReader(absent);
    absentReader.Read(value);
    EXPECT_FALSE(value);
    // The absent header is one byte long, so the AA after it still belongs to the next item.
    EXPECT_EQ(absentReader.Remaining(), 1U);

    const auto empty = Bytes({0x80, 0, 0, 0});
    Reader emptyReader(empty);
    emptyReader.Read(value);
    // Empty and absent are different results: a count of 0 gives a vector without elements, not an
    // empty optional.
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->empty());
    EXPECT_EQ(value->capacity(), 0U) << "the empty array allocates nothing";

    const auto filled = Bytes({0x80, 0, 0, 2, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF});
    Reader filledReader(filled);
    filledReader.Read(value);
    EXPECT_EQ(value, Int32Vector(std::vector<std::int32_t>{1, -2}));
    EXPECT_TRUE(filledReader.Eof());
}

TEST(ReaderTest, ArrayReadRefKeepsStorageOnlyForTheSameCount) {
    const auto four = Written([](Writer& w) { w.Write(std::vector<std::int32_t>{1, 2, 3, 4}); });
    const auto five = Written([](Writer& w) { w.Write(std::vector<std::int32_t>{5, 6, 7, 8, 9}); });

    Int32Vector value = std::vector<std::int32_t>{0, 0, 0, 0};
    const std::int32_t* storage = value->data();
    // The input holds as many elements as the target, so they are written over the old ones in
    // place.
    Reader(four).ReadArrayRef(value);
    EXPECT_EQ(value->data(), storage) << "same array object";
    EXPECT_EQ(*value, (std::vector<std::int32_t>{1, 2, 3, 4}));

    // Five elements don't match the four held, so the target gets another vector. A pointer into
    // the old storage must not be used after such a read.
    Reader(five).ReadArrayRef(value);
    EXPECT_NE(value->data(), storage) << "a new array replaces it";
    EXPECT_EQ(*value, (std::vector<std::int32_t>{5, 6, 7, 8, 9}));

    Reader(Bytes({0x00})).ReadArrayRef(value);
    EXPECT_FALSE(value);
}

TEST(ReaderTest, ListReadRefKeepsTheListAndItsStorage) {
    const auto three = Written([](Writer& w) { w.Write(std::vector<std::int32_t>{7, 8, 9}); });
    // Ten elements of -1 are more than the input brings, so leftovers would show: the list must
    // shrink to three while keeping its storage and capacity.
    Int32Vector value = std::vector<std::int32_t>(10, -1);
    const std::int32_t* storage = value->data();
    Reader(three).ReadRef(value);
    EXPECT_EQ(value->data(), storage);
    EXPECT_EQ(*value, (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_GE(value->capacity(), 10U);

    // With no list to refill, ReadRef has to make one.
    Int32Vector none;
    Reader(three).ReadRef(none);
    EXPECT_EQ(none, value);
    Reader(Bytes({0x00})).ReadRef(value);
    EXPECT_FALSE(value);
}

// Every element lands in place, at run lengths on both sides of where new vectors switch to the wide copy
// loop, for each way a new vector is made (Read, ReadRef into nothing, ReadArrayRef with another count).
template <class T>
void ExpectNewVectorsHoldEveryElement() {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{4096 / sizeof(T) - 1}, std::size_t{4096 / sizeof(T)},
          std::size_t{4096 / sizeof(T) + 3}, std::size_t{20011}}) {
        std::vector<T> expected(count);
        for (std::size_t i = 0; i < count; ++i) {
            expected[i] = static_cast<T>(i * 2654435761U + 1);
        }
        const auto bytes = Written([&](Writer& w) { w.Write(expected); });
        // Read from an odd offset too, so the images are not aligned for T.
        ByteVector shifted(1, 0xEE);
        shifted.insert(shifted.end(), bytes.begin(), bytes.end());
        for (const std::span<const std::uint8_t> input :
             {std::span<const std::uint8_t>(bytes), std::span<const std::uint8_t>(shifted).subspan(1)}) {
            std::optional<std::vector<T>> read;
            Reader(input).Read(read);
            std::optional<std::vector<T>> intoNothing;
            Reader(input).ReadRef(intoNothing);
            std::optional<std::vector<T>> otherCount = std::vector<T>(count + 1);
            Reader(input).ReadArrayRef(otherCount);
            for (const auto* made : {&read, &intoNothing, &otherCount}) {
                ASSERT_TRUE(*made) << count;
                ASSERT_EQ(**made, expected) << sizeof(T) << "-byte elements, " << count;
            }
        }
    }
}

// The types cover element sizes of 1, 2, 4 and 8 bytes, which puts the switch at 4096, 2048, 1024
// and 512 elements.
TEST(ReaderTest, NewVectorsHoldEveryElementAtAnyLength) {
    ExpectNewVectorsHoldEveryElement<std::uint8_t>();
    ExpectNewVectorsHoldEveryElement<std::int16_t>();
    ExpectNewVectorsHoldEveryElement<std::int32_t>();
    ExpectNewVectorsHoldEveryElement<double>();
}

TEST(ReaderTest, OptionalElementSequences) {
    using Optionals = std::optional<std::vector<std::optional<std::uint8_t>>>;
    // After the count of 3 come 01 01 for the value 1, then 00 and 02, each an absent element of a
    // single byte. The last two bytes are not part of the sequence and stay unread.
    const auto bytes = Bytes({0x80, 0, 0, 3, 1, 1, 0, 2, 1, 3});
    Optionals value;
    Reader(bytes).Read(value);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (std::vector<std::optional<std::uint8_t>>{1, std::nullopt, std::nullopt}));

    // The eight present zeros must give way to three elements, two of them absent, without a new
    // allocation.
    Optionals list = std::vector<std::optional<std::uint8_t>>(8, std::uint8_t{0});
    const auto* storage = list->data();
    Reader(bytes).ReadRef(list);
    EXPECT_EQ(list->data(), storage);
    EXPECT_EQ(*list, *value);

    Optionals empty;
    Reader(Bytes({0x80, 0, 0, 0})).Read(empty);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(ReaderTest, Dictionaries) {
    using Map = std::optional<std::map<std::int32_t, std::int64_t>>;
    const auto bytes = Written([](Writer& w) { w.Write(std::map<std::int32_t, std::int64_t>{{1, -1}, {2, 5}}); });
    Map value;
    Reader(bytes).Read(value);
    EXPECT_EQ(value, Map(std::map<std::int32_t, std::int64_t>{{1, -1}, {2, 5}}));

    // Key 9 isn't in the input, so it must be gone afterwards: reading into an existing map
    // replaces its entries and doesn't merge with them.
    std::optional<std::unordered_map<std::int32_t, std::int64_t>> existing =
        std::unordered_map<std::int32_t, std::int64_t>{{9, 9}};
    Reader(bytes).ReadRef(existing);
    EXPECT_EQ(*existing, (std::unordered_map<std::int32_t, std::int64_t>{{1, -1}, {2, 5}}));

    // Two entries with the same key, 1 to 2 and 1 to 3. The read has to fail, not let the first or
    // the last one win.
    const auto repeated = Bytes({0x80, 0, 0, 2, 1, 2, 1, 3});
    std::optional<std::map<std::uint8_t, std::uint8_t>> bytesMap;
    EXPECT_THROW(Reader(repeated).Read(bytesMap), ArgumentError);

    Reader(Bytes({0x00})).ReadRef(value);
    EXPECT_FALSE(value);
}

TEST(ReaderTest, Strings) {
    // Holds text beforehand so that the absent string has to clear it.
    std::optional<std::u16string> text = u"old";
    Reader(Bytes({0x00})).Read(text);
    EXPECT_FALSE(text);
    Reader(Bytes({0x80, 0, 0, 0})).Read(text);
    EXPECT_EQ(text, std::u16string());
    Reader(Bytes({0x80, 0, 0, 1, 0xE9, 0})).Read(text);
    EXPECT_EQ(text, u"\u00E9");
    Reader(Bytes({0x80, 0, 0, 2, 0x00, 0xDC, 0x41, 0})).Read(text);
    EXPECT_EQ(text, (std::u16string{char16_t{0xDC00}, u'A'})) << "unpaired surrogates pass unchanged";

    std::optional<std::string> utf8;
    // The count is in UTF-16 units, not bytes or characters: 3 units make two characters here,
    // because D83D and DE00 form a surrogate pair that becomes four bytes of UTF-8.
    Reader(Bytes({0x80, 0, 0, 3, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE})).Read(utf8);
    EXPECT_EQ(utf8, "\xC3\xA9\xF0\x9F\x98\x80");
    Reader(Bytes({0x80, 0, 0, 1, 0x00, 0xD8})).Read(utf8);
    EXPECT_EQ(utf8, "\xEF\xBF\xBD") << "an unpaired surrogate becomes U+FFFD in UTF-8";
    Reader(Bytes({0x80, 0, 0, 2, 0x41, 0x00, 0x7F, 0x00})).Read(utf8);
    EXPECT_EQ(utf8, "A\x7F");
    // The unit 0x0141 is stored as 41 01. A fast path for ASCII that looked at low bytes alone
    // would turn it into a plain A.
    Reader(Bytes({0x80, 0, 0, 2, 0x41, 0x00, 0x41, 0x01})).Read(utf8);
    EXPECT_EQ(utf8, "A\xC5\x81") << "U+0141 has a low byte below 0x80 but is not ASCII";

    // In the UTF-8 form the count is in bytes, so these two bytes are one character.
    Reader(Bytes({0x80, 0, 0, 2, 0xC3, 0xA9})).ReadUtf8(utf8);
    EXPECT_EQ(utf8, "\xC3\xA9");
    Reader(Bytes({0x80, 0, 0, 0})).ReadUtf8(utf8);
    EXPECT_EQ(utf8, std::string());
    Reader(Bytes({0x00})).ReadUtf8(utf8);
    EXPECT_FALSE(utf8);
}

TEST(ReaderTest, StringsRoundTrip) {
    // Both surrogates are unpaired, so this text has no exact UTF-8 form and survives only if the
    // units are never transcoded on the way.
    const std::u16string units{u'a', char16_t{0xD800}, u'\u00E9', char16_t{0xDFFF}};
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";
    const auto bytes = Written([&](Writer& w) {
        w.Write(units);
        w.Write(text);
        w.WriteUtf8(text);
    });
    Reader reader(bytes);
    std::optional<std::u16string> readUnits;
    std::optional<std::string> readText;
    std::optional<std::string> readUtf8;
    // The reads must follow the order and the form of the writes. Both string forms begin with the
    // same kind of header, so nothing in the bytes would tell a reader that it picked the wrong
    // one.
    reader.Read(readUnits);
    reader.Read(readText);
    reader.ReadUtf8(readUtf8);
    EXPECT_EQ(readUnits, units);
    EXPECT_EQ(readText, text);
    EXPECT_EQ(readUtf8, text);
    EXPECT_TRUE(reader.Eof());
}

TEST(ReaderTest, Utf16FormGetsTheTextOfToUtf8) {
    // One target serves every text, so each read must replace the previous content completely,
    // whether the new text is shorter or longer.
    std::optional<std::string> text = "an old value longer than the short-string buffer";
    for (const std::u16string& units : PellixTest::AsciiRunUnits()) {
        SCOPED_TRACE(::testing::PrintToString(PellixTest::UnitBytes(units)));
        const auto bytes = Written([&](Writer& w) { w.Write(units); });
        Reader reader(bytes);
        reader.Read(text);
        // Utf::ToUtf8 is the reference here: this checks that both conversions agree, while the
        // expected bytes themselves are spelled out in the Strings test.
        EXPECT_EQ(text, Utf::ToUtf8(units));
        EXPECT_TRUE(reader.Eof());
    }
}

// The UTF-16 form read into a std::string that is already there: the text replaces the old one whatever their
// lengths (nothing of it left behind), and storage large enough is kept.
TEST(ReaderTest, Utf16FormReadIntoAKeptStringReplacesItsText) {
    const std::u16string longAscii(40, u'q');  // past the 16-unit vector step and the short-string buffer
    std::u16string longMixed = longAscii;
    longMixed[17] = u'\u00E9';
    const std::vector<std::u16string> texts{
        u"",       u"ab",     std::u16string{char16_t{0xD83D}, char16_t{0xDE00}, u'x'},  // a surrogate pair, then ASCII
        longAscii, longMixed, std::u16string{u'a', char16_t{0xDC00}},                    // unpaired: U+FFFD
    };
    const std::vector<std::optional<std::string>> before{std::nullopt, "zz", std::string(100, '#')};
    for (const auto& old : before) {
        for (const auto& units : texts) {
            SCOPED_TRACE(::testing::PrintToString(old) + " <- " +
                         ::testing::PrintToString(PellixTest::UnitBytes(units)));
            std::optional<std::string> value = old;
            const bool roomy = value && value->capacity() >= 3 * units.size();
            const char* storage = value ? value->data() : nullptr;
            const auto bytes = Written([&](Writer& w) { w.Write(units); });
            Reader reader(bytes);
            reader.Read(value);
            ASSERT_TRUE(value);
            EXPECT_EQ(*value, Utf::ToUtf8(units));
            EXPECT_EQ(value->c_str()[value->size()], '\0');
            if (roomy) {
                EXPECT_EQ(value->data(), storage) << "storage large enough is kept";
            }
        }
    }
}

TEST(ReaderTest, StringSliceReadsAsSliceThenRead) {
    struct Case {
        const char* name;
        ByteVector bytes;
        std::optional<std::u16string> expected;
    };
    const std::vector<Case> cases = {
        {"empty slice: absent", Bytes({4, 0, 0, 0, 0xAA}), std::nullopt},
        {"absent string", Bytes({5, 0, 0, 0, 0x00, 0xAA}), std::nullopt},
        {"empty string", Bytes({8, 0, 0, 0, 0x80, 0, 0, 0, 0xAA}), std::u16string()},
        {"two units", Bytes({12, 0, 0, 0, 0x80, 0, 0, 2, 0x61, 0, 0x00, 0xD8, 0xAA}),
         std::u16string{u'a', char16_t{0xD800}}},
        {"bytes after the string skipped", Bytes({11, 0, 0, 0, 0x80, 0, 0, 1, 0x62, 0, 0x77, 0xAA}), u"b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader(c.bytes);
        std::optional<std::u16string> value = u"old";
        reader.ReadStringSlice(value);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(reader.Remaining(), 1U) << "the whole slice is consumed";

        Reader sliced(c.bytes);
        Reader sub = sliced.Slice();
        std::optional<std::u16string> viaSlice;
        if (!sub.Eof()) {
            sub.Read(viaSlice);
        }
        EXPECT_EQ(viaSlice, c.expected);
    }

    std::optional<std::u16string> reused(std::u16string(64, u'x'));  // refilled in its own storage
    const char16_t* storage = reused->data();
    Reader(Bytes({10, 0, 0, 0, 0x80, 0, 0, 1, 0x63, 0})).ReadStringSlice(reused);
    EXPECT_EQ(reused, u"c");
    EXPECT_EQ(reused->data(), storage);
}

// ReadStringSlices reads as ReadStringSlice of each element in turn: the same values, what is left after, and the same
// error for a slice that fails; kept strings keep their storage.
TEST(ReaderTest, StringSlicesInOneCallReadAsOneAtATime) {
    const auto slices = Bytes({10, 0, 0, 0,  0x80, 0, 0, 1,    0x61, 0, 5, 0,    0, 0,    0x00, 4,
                               0,  0, 0, 12, 0,    0, 0, 0x80, 0,    0, 2, 0x62, 0, 0x63, 0,    0xAA});
    std::vector<std::optional<std::u16string>> oneByOne(4);
    Reader single(slices);
    for (auto& value : oneByOne) single.ReadStringSlice(value);

    std::vector<std::optional<std::u16string>> values{std::u16string(64, u'x'), u"old", std::nullopt, std::nullopt};
    const char16_t* storage = values[0]->data();
    Reader together(slices);
    together.ReadStringSlices(values);
    EXPECT_EQ(values, oneByOne);
    EXPECT_EQ(values, (std::vector<std::optional<std::u16string>>{u"a", std::nullopt, std::nullopt, u"bc"}));
    EXPECT_EQ(values[0]->data(), storage);
    EXPECT_EQ(together.Remaining(), single.Remaining());
    EXPECT_EQ(together.Remaining(), 1U);

    const auto cutShort = Bytes({10, 0, 0, 0, 0x80, 0, 0, 1, 0x61, 0, 12, 0, 0, 0, 0x80});
    std::vector<std::optional<std::u16string>> two(2);
    EXPECT_THROW(Reader(cutShort).ReadStringSlices(two), ArgumentOutOfRangeError);
    EXPECT_EQ(two[0], u"a") << "the slices before the failing one are read";
}

TEST(ReaderTest, SliceCutsIndependentSubReaders) {
    const auto empty = Bytes({4, 0, 0, 0, 0xAA});
    Reader reader(empty);
    // The caches are filled before the cut to show that a slice doesn't inherit them. The pointer
    // just has to be non-null, so the reader's own address will do.
    reader.CachedTypeId = 300;
    reader.CachedDeserializer = &reader;
    Reader sub = reader.Slice();
    EXPECT_TRUE(sub.Eof());
    EXPECT_EQ(reader.Remaining(), 1U);
    // INT_MIN next to a null deserializer is how an empty cache looks in a new slice, for both the
    // plain and the Ref pair.
    EXPECT_EQ(sub.CachedTypeId, INT_MIN);
    EXPECT_EQ(sub.CachedDeserializer, nullptr);
    EXPECT_EQ(sub.CachedTypeIdRef, INT_MIN);
    EXPECT_EQ(sub.CachedDeserializerRef, nullptr);
    EXPECT_EQ(reader.CachedTypeId, 300) << "the parent's caches stay";

    const auto whole = Bytes({6, 0, 0, 0, 0x41, 0x42});
    Reader wholeReader(whole);
    Reader all = wholeReader.Slice();
    EXPECT_TRUE(wholeReader.Eof());
    ASSERT_EQ(all.Remaining(), 2U);
    // Because the slice points into the original bytes, they must outlive it and any view taken
    // from it.
    EXPECT_EQ(all.Data().data(), whole.data() + 4) << "a view, not a copy";
}

TEST(ReaderTest, WorkedExampleListOfTwoStrings) {
    const auto bytes = Bytes({0x80, 0,    0, 2, 0x0C, 0,    0, 0, 0x80, 0,    0, 2,    0x61, 0,    0x62,
                              0,    0x0E, 0, 0, 0,    0x80, 0, 0, 3,    0x78, 0, 0x79, 0,    0x7A, 0});
    Reader reader(bytes);
    std::int32_t count = 0;
    ASSERT_TRUE(reader.ReadCollectionHeader(count));
    std::vector<std::optional<std::u16string>> strings;
    for (std::int32_t i = 0; i < count; ++i) {
        Reader element = reader.Slice();
        std::optional<std::u16string> s;
        if (!element.Eof()) {
            element.Read(s);
        }
        strings.push_back(s);
    }
    EXPECT_EQ(strings, (std::vector<std::optional<std::u16string>>{u"ab", u"xyz"}));
    EXPECT_TRUE(reader.Eof());
}

TEST(ReaderTest, GetBytesAndAdvance) {
    const auto bytes = Bytes({1, 2, 3, 4});
    Reader reader(bytes);
    std::span<const std::uint8_t> view;
    // The view points into the input and the position moves on by 2. The Advance below then skips
    // the 3, which leaves 4 as the last byte.
    reader.GetBytes(2, view);
    EXPECT_EQ(view.data(), bytes.data());
    EXPECT_EQ(view.size(), 2U);
    reader.Advance(1);
    std::uint8_t last = 0;
    reader.Read(last);
    EXPECT_EQ(last, 4);
    // Advancing by 0 is allowed even at the end of the input.
    reader.Advance(0);
    EXPECT_TRUE(reader.Eof());
}

TEST(ReaderTest, PlainValueRoundTrip) {
    // The value needs the full 64-bit underlying type, so an enum carried as 32 bits would come
    // back changed.
    enum class Mode : std::int64_t { Big = -0x7000000000000000 };
    const auto bytes = Written([](Writer& w) {
        w.Write(3.25);
        w.Write(-1.5f);
        w.Write(Mode::Big);
        // The highest and the lowest bit are both set: a detour through a double would lose the
        // low one, and a cut to 32 bits the high one.
        w.Write(std::uint64_t{0x8000000000000001});
        w.Write(std::optional<double>{0.5});
    });
    Reader reader(bytes);
    double d = 0;
    float f = 0;
    Mode m{};
    std::uint64_t u = 0;
    std::optional<double> o;
    reader.Read(d);
    reader.Read(f);
    reader.Read(m);
    reader.Read(u);
    reader.Read(o);
    // 3.25, -1.5 and 0.5 are exact in binary, so plain equality is the right check.
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(m, Mode::Big);
    EXPECT_EQ(u, 0x8000000000000001u);
    EXPECT_EQ(o, 0.5);
    EXPECT_TRUE(reader.Eof());
}

}  // namespace
