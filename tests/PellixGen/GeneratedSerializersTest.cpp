#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"
#include "Runtime/PellixGen/Deserializer.h"
#include "Runtime/PellixGen/PellixBuiltInTypesRegistration.h"
#include "Runtime/PellixGen/Serializer.h"

namespace {

using namespace Kelvane::Core::PellixGen;
using Pellix::Core::Boxed;
using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixSerializer;
using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;
using Pellix::Core::Type;
using Pellix::Core::Writer;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

const std::vector<std::uint8_t> WorkedExample1 =
    Bytes({0x80, 0,    0, 2, 0x0C, 0,    0, 0, 0x80, 0,    0, 2,    0x61, 0,    0x62,
           0,    0x0E, 0, 0, 0,    0x80, 0, 0, 3,    0x78, 0, 0x79, 0,    0x7A, 0});

class GeneratedSerializers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Serializer::InitRuntime();
        Deserializer::InitRuntime();
        PellixBuiltInTypesRegistration::InitRuntime();
    }
};

TEST_F(GeneratedSerializers, TheEngineRunsTheRegistrationsBeforeTheFirstScene) {
    const auto names = Zeltra::RuntimeInitialize::Names(Zeltra::RuntimeInitializeStage::BeforeSceneLoad);
    for (const char* hook :
         {"Serializer::InitRuntime", "Deserializer::InitRuntime", "PellixBuiltInTypesRegistration::InitRuntime"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), hook), names.end()) << hook;
    }
    for (const Type type :
         {Type::Of<String>(), Type::Of<ByteArray>(), Type::Of<BoxedArray>(), Type::Of<StringList>()}) {
        EXPECT_NE(PellixTypeMetadata::Serializers().Find(type.Handle()), nullptr) << type.FullName();
        EXPECT_NE(PellixTypeMetadata::Deserializers().Find(type.Handle()), nullptr) << type.FullName();
        EXPECT_EQ(type.ModuleName(), "Kelvane.Core");
        EXPECT_FALSE(PellixTypeMetadata::HasBaseType(type));
    }
    EXPECT_EQ(Type::Of<StringList>().FullName(), "Kelvane::Core::PellixGen::StringList");
    // Registered without a type id.
    EXPECT_EQ(PellixTypeMetadata::TypeIdToDeserializer().Find(-1), nullptr);
}

TEST_F(GeneratedSerializers, InitFromManyThreadsRegistersOnce) {
    // Counted after the fixture's setup, so the 24 calls from eight threads must add nothing. The
    // joins come before the second count so that it sees their full effect.
    const auto serializers = PellixTypeMetadata::Serializers().Count();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([] {
            Serializer::Init();
            Deserializer::Init();
            PellixBuiltInTypesRegistration::Init();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(PellixTypeMetadata::Serializers().Count(), serializers);
}

TEST_F(GeneratedSerializers, WorkedExampleOneBothWays) {
    const StringList list = std::vector<std::optional<std::u16string>>{u"ab", u"xyz"};
    EXPECT_EQ(PellixSerializer::Serialize(list), WorkedExample1);
    EXPECT_EQ(PellixDeserializer::Deserialize<StringList>(WorkedExample1), list);
}

TEST_F(GeneratedSerializers, AbsentEmptyAndAbsentElementLists) {
    struct Case {
        StringList list;
        std::vector<std::uint8_t> bytes;
    };
    // An absent element takes a slice of 5, four length bytes and one zero; an empty string takes
    // 8, four length bytes and a header with count 0. The two stay distinct, as do an absent list
    // and an empty one.
    for (const Case& c : {
             Case{std::nullopt, Bytes({0})},
             Case{std::vector<std::optional<std::u16string>>{}, Bytes({0x80, 0, 0, 0})},
             Case{std::vector<std::optional<std::u16string>>{std::nullopt}, Bytes({0x80, 0, 0, 1, 5, 0, 0, 0, 0})},
             Case{std::vector<std::optional<std::u16string>>{std::nullopt, u""},
                  Bytes({0x80, 0, 0, 2, 5, 0, 0, 0, 0, 8, 0, 0, 0, 0x80, 0, 0, 0})},
         }) {
        EXPECT_EQ(PellixSerializer::Serialize(c.list), c.bytes);
        EXPECT_EQ(PellixDeserializer::Deserialize<StringList>(c.bytes), c.list);
    }
    EXPECT_EQ(PellixDeserializer::Deserialize<StringList>(std::span<const std::uint8_t>()), std::nullopt);
    // An empty slice is an absent element too.
    EXPECT_EQ(PellixDeserializer::Deserialize<StringList>(Bytes({0x80, 0, 0, 1, 4, 0, 0, 0})),
              (StringList(std::vector<std::optional<std::u16string>>{std::nullopt})));
}

TEST_F(GeneratedSerializers, InPlaceListReadKeepsTheListObject) {
    const auto twoStrings =
        Bytes({0x80, 0, 0, 2, 0x0A, 0, 0, 0, 0x80, 0, 0, 1, 0x61, 0, 0x0A, 0, 0, 0, 0x80, 0, 0, 1, 0x62, 0});
    StringList five = std::vector<std::optional<std::u16string>>{u"1", u"2", u"3", u"4", u"5"};
    const auto* storage = &*five;
    PellixDeserializer::Deserialize(twoStrings, five);
    EXPECT_EQ(&*five, storage);
    EXPECT_EQ(five, (StringList(std::vector<std::optional<std::u16string>>{u"a", u"b"})));

    StringList kept = std::vector<std::optional<std::u16string>>{std::u16string(40, u'x')};
    const char16_t* keptStorage = (*kept)[0]->data();
    PellixDeserializer::Deserialize(twoStrings, kept);
    EXPECT_EQ(kept, (StringList(std::vector<std::optional<std::u16string>>{u"a", u"b"})));
    EXPECT_EQ((*kept)[0]->data(), keptStorage) << "a string already in the list keeps its storage";

    StringList one = std::vector<std::optional<std::u16string>>{u"old"};
    PellixDeserializer::Deserialize(twoStrings, one);
    EXPECT_EQ(one, (StringList(std::vector<std::optional<std::u16string>>{u"a", u"b"})));

    PellixDeserializer::Deserialize(std::span<const std::uint8_t>(), one);
    EXPECT_EQ(one, std::nullopt);
}

TEST_F(GeneratedSerializers, ShortOrDamagedListsFailWithTheReadersErrors) {
    // In order: a slice of 12 with no content after its length, a length of 3 that is too short
    // for its own four bytes, a header of four 0xFF bytes, and a slice of 12 with only four bytes
    // of content.
    for (const auto& bytes : {Bytes({0x80, 0, 0, 2, 0x0C, 0, 0, 0}), Bytes({0x80, 0, 0, 1, 3, 0, 0, 0}),
                              Bytes({0xFF, 0xFF, 0xFF, 0xFF}), Bytes({0x80, 0, 0, 1, 0x0C, 0, 0, 0, 0x80, 0, 0, 9})}) {
        EXPECT_THROW(PellixDeserializer::Deserialize<StringList>(bytes), Pellix::Core::ArgumentOutOfRangeError);
    }
}

TEST_F(GeneratedSerializers, DirectEntryPoints) {
    EXPECT_EQ(Serializer::Serialize(true), Bytes({1}));
    EXPECT_EQ(Serializer::Serialize(false), Bytes({0}));
    EXPECT_EQ(Serializer::Serialize(std::uint8_t{0xFF}), Bytes({0xFF}));
    EXPECT_EQ(Serializer::Serialize(u"A"), Bytes({0x80, 0, 0, 1, 0x41, 0}));
    EXPECT_EQ(Serializer::Serialize(String()), Bytes({0}));
    String read;
    Deserializer::Deserialize(Bytes({0x80, 0, 0, 1, 0xE9, 0}), read);
    EXPECT_EQ(read, u"\u00e9");
    Deserializer::Deserialize(std::span<const std::uint8_t>(), read);
    EXPECT_EQ(read, std::nullopt);
    EXPECT_EQ(PellixSerializer::Serialize(ByteArray(std::vector<std::uint8_t>{1, 2})), Bytes({0x80, 0, 0, 2, 1, 2}));
    EXPECT_EQ(PellixDeserializer::Deserialize<ByteArray>(Bytes({0x80, 0, 0, 1, 9})),
              ByteArray(std::vector<std::uint8_t>{9}));
}

// The polymorphic value of the second worked example: a subtype with id 300 writing its id and one member.
struct Shape {
    virtual ~Shape() = default;
    std::int32_t Value = 0;
};
struct Circle final : Shape {};

// Writes the id itself, since a boxed array element carries no other sign of its type. The pointer
// must not be null, as it is dereferenced unchecked; a null box is written as four zero bytes
// instead.
void WriteCircle(const std::shared_ptr<Circle>& circle, Writer& writer) {
    writer.UnsafeWrite(std::int32_t{300});
    writer.UnsafeWrite(circle->Value);
}
// Reads past the id, then fills the object that is already there or makes one if there is none.
// Creating one each time would break the in-place check on kept below.
void ReadCircle(std::shared_ptr<Circle>& circle, Reader& reader) {
    std::int32_t id = 0;
    reader.Read(id);
    if (!circle) {
        circle = std::make_shared<Circle>();
    }
    reader.Read(circle->Value);
}

TEST_F(GeneratedSerializers, WorkedExampleTwoBoxedArrayBothWays) {
    using CirclePtr = std::shared_ptr<Circle>;
    PellixTypeMetadata::RegisterSerializer<CirclePtr>(&WriteCircle, &WriteCircle, true);
    PellixTypeMetadata::RegisterDeserializer<CirclePtr>(300, &ReadCircle, &ReadCircle, &ReadCircle, &ReadCircle, true);
    PellixTypeMetadata::RecordSubTypeSerializer<std::shared_ptr<Shape>, CirclePtr>(&WriteCircle);
    PellixTypeMetadata::RecordSubTypeDeserializer<std::shared_ptr<Shape>, CirclePtr>(300, &ReadCircle, &ReadCircle);

    auto circle = std::make_shared<Circle>();
    circle->Value = 5;
    const BoxedArray array = std::vector<Boxed>{Boxed(), Boxed(std::shared_ptr<Shape>(circle))};
    const auto expected = Bytes({0x80, 0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0, 0x2C, 1, 0, 0, 5, 0, 0, 0});
    EXPECT_EQ(PellixSerializer::Serialize(array), expected);

    const auto read = PellixDeserializer::Deserialize<BoxedArray>(expected);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    EXPECT_TRUE((*read)[0].IsNull());
    EXPECT_EQ((*read)[1].As<CirclePtr>()->Value, 5);

    // In place: a present element of the right type is filled, an absent one read anew.
    auto kept = std::make_shared<Circle>();
    BoxedArray existing = std::vector<Boxed>{Boxed(), Boxed(kept), Boxed()};
    const auto swapped =
        Bytes({0x80, 0, 0, 2, 0x0C, 0, 0, 0, 0x2C, 1, 0, 0, 6, 0, 0, 0, 0x0C, 0, 0, 0, 0x2C, 1, 0, 0, 7, 0, 0, 0});
    PellixDeserializer::Deserialize(swapped, existing);
    ASSERT_EQ(existing->size(), 2u);
    EXPECT_EQ((*existing)[0].As<CirclePtr>()->Value, 6);
    EXPECT_EQ((*existing)[1].As<CirclePtr>(), kept);
    EXPECT_EQ(kept->Value, 7);
}

TEST_F(GeneratedSerializers, StringsInABoxedArrayCannotBeReadBack) {
    const BoxedArray array = std::vector<Boxed>{Boxed(String(u"ab"))};
    const auto bytes = PellixSerializer::Serialize(array);
    EXPECT_EQ(bytes, Bytes({0x80, 0, 0, 1, 0x0C, 0, 0, 0, 0x80, 0, 0, 2, 0x61, 0, 0x62, 0}));
    try {
        // An array element is read with no type at hand, so its first four bytes must be a type
        // id. A string writes none, which is why writing succeeds and reading fails.
        PellixDeserializer::Deserialize<BoxedArray>(bytes);
        FAIL() << "no error";
    } catch (const Pellix::Core::SerializerError& e) {
        // The string header 80 00 00 02 read as a little-endian type id.
        EXPECT_STREQ(e.what(), "Deserializer not found for type with id 33554560");
    }
}

TEST_F(GeneratedSerializers, BoxedEntryWritesOnlyValuesOfItsOwnType) {
    Pellix::Core::PellixArrayBufferWriter buffer(16);
    Writer writer(buffer);
    // A box holding another type is skipped without an error and without output, so the caller
    // gets no bytes at all.
    Pellix::Core::CachedSerializer<StringList>::SerializeBoxed(Boxed(String(u"x")), writer);
    EXPECT_EQ(buffer.WrittenCount(), 0);
    // A null box gets the list's own one-byte form, not the four zero bytes of the boxed front
    // end.
    Pellix::Core::CachedSerializer<StringList>::SerializeBoxed(Boxed(), writer);
    EXPECT_EQ(buffer.WrittenCount(), 1);
    EXPECT_EQ(buffer.WrittenSpan()[0], 0);
}

TEST_F(GeneratedSerializers, BoxedStringRoundTripsWithItsType) {
    const auto bytes = PellixSerializer::Serialize(Boxed(String(u"ab")));
    EXPECT_EQ(bytes, Bytes({0x80, 0, 0, 2, 0x61, 0, 0x62, 0}));
    // The caller supplies the type, so the string needs no id in the data, unlike an element of a
    // boxed array.
    EXPECT_EQ(PellixDeserializer::Deserialize(bytes, Type::Of<String>()).As<String>(), u"ab");
}

}  // namespace
