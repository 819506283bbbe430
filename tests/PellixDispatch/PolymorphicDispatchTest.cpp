#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "Bytes.h"
#include "Hierarchy.h"
#include "Pellix.Core/PellixArrayBufferWriter.h"
#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixSerializer.h"

namespace PellixDispatchTest {
namespace {

using Pellix::Core::Boxed;
using Pellix::Core::CachedDeserializer;
using Pellix::Core::CachedSerializer;
using Pellix::Core::DeserializeDelegate;
using Pellix::Core::InvalidCastError;
using Pellix::Core::PellixArrayBufferWriter;
using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixSerializer;
using Pellix::Core::SerializeDelegate;
using Pellix::Core::SerializerError;
using Pellix::Core::Type;
namespace Internal = Pellix::Core::Internal;

// Returns a fixed text when nothing is thrown, so a missing error shows up as a readable mismatch.
// Exceptions not derived from std::exception pass through.
template <class F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Family 1: one subtype with id 300 (the worked example).
using Shape = std::shared_ptr<Base<1>>;
using Circle = Sub<1, 300>;

class OneSubType : public ::testing::Test {
protected:
    // The base has id 100 and its single subtype 300. Recording a second subtype here would end
    // the shortcut that TheOnlySubTypeIsServedWithoutALookup checks.
    static void SetUpTestSuite() {
        RegisterBase<1, 100>();
        RegisterSub<1, 300>();
    }
};

TEST_F(OneSubType, WritesTheWorkedExampleBytes) {
    EXPECT_EQ(PellixSerializer::Serialize(Shape()), Bytes({0, 0, 0, 0}));
    // 300 is 0x012C, so the id is written as 2C 01 00 00, and the value 5 follows in four more
    // bytes. The boxed form below must give the same bytes although no base type is named.
    EXPECT_EQ(PellixSerializer::Serialize(Shape(MakeSub<1, 300>(5))), Bytes({0x2C, 0x01, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(PellixSerializer::Serialize(Boxed(MakeSub<1, 300>(5))), Bytes({0x2C, 0x01, 0, 0, 5, 0, 0, 0}));
}

TEST_F(OneSubType, ReadsTheWorkedExampleBytes) {
    EXPECT_EQ(PellixDeserializer::Deserialize<Shape>(Bytes({0, 0, 0, 0})), nullptr);
    const Shape shape = PellixDeserializer::Deserialize<Shape>(Bytes({0x2C, 0x01, 0, 0, 5, 0, 0, 0}));
    ASSERT_NE(std::dynamic_pointer_cast<Circle>(shape), nullptr);
    EXPECT_EQ(shape->Value, 5);

    // With an empty Type the id alone decides what is built, so the box holds a pointer to the
    // subtype itself and not to its base.
    const Boxed boxed = PellixDeserializer::Deserialize(Bytes({0x2C, 0x01, 0, 0, 5, 0, 0, 0}), Type());
    ASSERT_TRUE(boxed.Is<std::shared_ptr<Circle>>());
    EXPECT_EQ(boxed.As<std::shared_ptr<Circle>>()->Value, 5);
}

TEST_F(OneSubType, TheBaseItselfIsWrittenAndReadByItsOwnSerializers) {
    auto base = std::make_shared<Base<1>>();
    base->Value = 9;
    // The run-time type is the base itself, so the base's own id 100 is written and no subtype is
    // involved.
    const auto bytes = PellixSerializer::Serialize(Shape(base));
    EXPECT_EQ(bytes, Bytes({100, 0, 0, 0, 9, 0, 0, 0}));
    const Shape read = PellixDeserializer::Deserialize<Shape>(bytes);
    EXPECT_EQ(std::dynamic_pointer_cast<Circle>(read), nullptr);
    EXPECT_EQ(read->Value, 9);
}

TEST_F(OneSubType, TheOnlySubTypeIsServedWithoutALookup) {
    PellixArrayBufferWriter buffer(64);
    Writer writer(buffer);
    CachedSerializer<Shape>::Serialize(MakeSub<1, 300>(1), writer);
    // Both cache fields keep their initial state: with one recorded subtype the dispatch goes
    // straight to it and has nothing to remember.
    EXPECT_EQ(writer.CachedTypeHandle, 0u);
    EXPECT_EQ(writer.CachedSerializer, nullptr);

    EXPECT_EQ(CachedDeserializer<Shape>::SingleSubTypeId(), 300);
    const auto bytes = Bytes({0x2C, 0x01, 0, 0, 5, 0, 0, 0});
    Reader reader(bytes);
    Shape value;
    CachedDeserializer<Shape>::Deserialize(value, reader);
    EXPECT_EQ(value->Value, 5);
    // The reader's cache is untouched as well, and reaching the end shows that id and value were
    // both consumed, 8 bytes in all.
    EXPECT_EQ(reader.CachedTypeId, Reader::NoCachedTypeId);
    EXPECT_TRUE(reader.Eof());
}

TEST_F(OneSubType, UnrecordedSubTypeAndUnknownIdAreNotFound) {
    EXPECT_EQ(MessageOf([] { PellixSerializer::Serialize(Shape(std::make_shared<Stranger<1>>())); }),
              "Serializer not found for type PellixDispatchTest::Stranger<1>");
    EXPECT_EQ(MessageOf([] {
                  PellixDeserializer::Deserialize<Shape>(Bytes({42, 0, 0, 0, 1, 0, 0, 0}));
              }),
              "Deserializer not found for type with id 42");
    EXPECT_THROW(PellixDeserializer::Deserialize<Shape>(Bytes({42, 0, 0, 0})), SerializerError);
}

TEST_F(OneSubType, NullMarkerIsFourBytesAndClearsAnExistingValue) {
    // The extra 0xAA after the marker shows that a null read stops after four bytes, leaving
    // exactly one.
    const auto bytes = Bytes({0, 0, 0, 0, 0xAA});
    Reader reader(bytes);
    Shape value = MakeSub<1, 300>(3);
    PellixDeserializer::DeserializeRef(value, reader);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(reader.Remaining(), 1u);
}

TEST_F(OneSubType, InPlaceBoxedReadIntoNullOrAnotherTypeIsAnInvalidCast) {
    const auto bytes = Bytes({0x2C, 0x01, 0, 0, 5, 0, 0, 0});
    // An in-place read needs an object of the right type in the box. An empty box is reported as
    // null and a wrong one by the type it holds, and the message names the class rather than the
    // pointer to it.
    Boxed empty;
    try {
        PellixDeserializer::Deserialize(bytes, Type::Of<std::shared_ptr<Circle>>(), empty);
        FAIL() << "no error";
    } catch (const InvalidCastError& e) {
        EXPECT_STREQ(e.what(), "Cannot cast null to PellixDispatchTest::Sub<1, 300>");
    }
    Boxed number = std::int32_t{7};
    EXPECT_EQ(MessageOf([&] { PellixDeserializer::Deserialize(bytes, Type(), number); }),
              "Cannot cast int to PellixDispatchTest::Sub<1, 300>");
}

TEST_F(OneSubType, InPlaceBoxedReadKeepsTheObject) {
    const auto circle = MakeSub<1, 300>(1);
    // The box shares ownership of the same object, so the new value 5 is visible through circle,
    // and the pointer comparison proves that no new object replaced it.
    Boxed boxed = circle;
    PellixDeserializer::Deserialize(Bytes({0x2C, 0x01, 0, 0, 5, 0, 0, 0}), Type(), boxed);
    EXPECT_EQ(boxed.As<std::shared_ptr<Circle>>(), circle);
    EXPECT_EQ(circle->Value, 5);
}

// Family 3: two subtypes.
using Animal = std::shared_ptr<Base<3>>;
using Dog = Sub<3, 301>;
using Cat = Sub<3, 302>;

class TwoSubTypes : public ::testing::Test {
protected:
    // Two subtypes rule out the single-subtype shortcut, so these tests go through the cache and
    // the map. Their ids 301 and 302 appear as 2D 01 and 2E 01 in the bytes.
    static void SetUpTestSuite() {
        RegisterBase<3, 103>();
        RegisterSub<3, 301>();
        RegisterSub<3, 302>();
    }
};

TEST_F(TwoSubTypes, WriterCacheFollowsTheRunTimeType) {
    PellixArrayBufferWriter buffer(64);
    Writer writer(buffer);
    // The same writer serves both calls, so its cached handle must move from Dog to Cat; a stale
    // entry would write the second value with the wrong id.
    CachedSerializer<Animal>::Serialize(MakeSub<3, 301>(1), writer);
    EXPECT_EQ(static_cast<std::intptr_t>(writer.CachedTypeHandle), Type::Of<std::shared_ptr<Dog>>().Handle());
    CachedSerializer<Animal>::Serialize(MakeSub<3, 302>(2), writer);
    EXPECT_EQ(static_cast<std::intptr_t>(writer.CachedTypeHandle), Type::Of<std::shared_ptr<Cat>>().Handle());
    const auto written = buffer.WrittenSpan();
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()),
              Bytes({0x2D, 0x01, 0, 0, 1, 0, 0, 0, 0x2E, 0x01, 0, 0, 2, 0, 0, 0}));
}

TEST_F(TwoSubTypes, WriterCacheIsConsultedBeforeTheMapAndOnlyForItsOwnBaseType) {
    // A planted entry for Dog that writes a marker: the dispatch must take it instead of looking Dog up.
    const Internal::DispatchEntry<SerializeDelegate<Animal>> planted(
        &Internal::OwnerTag<CachedSerializer<Animal>>, [](const Animal&, Writer& w) { w.Write(std::uint8_t{0xEE}); });
    // Carries the owner tag of a different base type. Its delegate would write 0xFF, so that byte
    // in the output would mean the tag was ignored.
    const Internal::DispatchEntry<SerializeDelegate<Animal>> foreign(
        &Internal::OwnerTag<CachedSerializer<Shape>>, [](const Animal&, Writer& w) { w.Write(std::uint8_t{0xFF}); });
    for (const auto* entry : {&planted, &foreign}) {
        PellixArrayBufferWriter buffer(64);
        Writer writer(buffer);
        // Both fields are set as if Dog had just been written, leaving the owner tag as the sole
        // difference between the two passes. The writer keeps a plain pointer, so the entries are
        // declared outside the loop and outlive it.
        writer.CachedSerializer = static_cast<const Internal::DispatchEntryBase*>(entry);
        writer.CachedTypeHandle = static_cast<std::uintptr_t>(Type::Of<std::shared_ptr<Dog>>().Handle());
        CachedSerializer<Animal>::Serialize(MakeSub<3, 301>(4), writer);
        const auto written = buffer.WrittenSpan();
        // The entry with the matching tag yields its marker byte; the foreign one is passed over
        // and Dog is written in full as 301 and 4.
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()),
                  entry == &planted ? Bytes({0xEE}) : Bytes({0x2D, 0x01, 0, 0, 4, 0, 0, 0}));
    }
}

TEST_F(TwoSubTypes, ReaderCacheServesRepeatedIds) {
    EXPECT_EQ(CachedDeserializer<Animal>::SingleSubTypeId(), INT32_MIN);
    const auto bytes = Bytes({0x2D, 0x01, 0, 0, 1, 0, 0, 0, 0x2E, 0x01, 0, 0, 2, 0, 0, 0});
    Reader reader(bytes);
    Animal first;
    CachedDeserializer<Animal>::Deserialize(first, reader);
    EXPECT_NE(std::dynamic_pointer_cast<Dog>(first), nullptr);
    EXPECT_EQ(reader.CachedTypeId, 301);
    Animal second;
    CachedDeserializer<Animal>::Deserialize(second, reader);
    EXPECT_NE(std::dynamic_pointer_cast<Cat>(second), nullptr);
    EXPECT_EQ(reader.CachedTypeId, 302);

    // A planted entry for id 301 is taken before the map.
    const Internal::DispatchEntry<DeserializeDelegate<Animal>> planted(&Internal::OwnerTag<CachedDeserializer<Animal>>,
                                                                       [](Animal& value, Reader& r) {
                                                                           r.Advance(8);
                                                                           value = MakeSub<3, 302>(-1);
                                                                       });
    const auto dogBytes = Bytes({0x2D, 0x01, 0, 0, 1, 0, 0, 0});
    Reader planted301(dogBytes);
    planted301.CachedTypeId = 301;
    planted301.CachedDeserializer = static_cast<const Internal::DispatchEntryBase*>(&planted);
    Animal value;
    CachedDeserializer<Animal>::Deserialize(value, planted301);
    EXPECT_EQ(value->Value, -1);
}

TEST_F(TwoSubTypes, InPlaceReadOfASiblingLeavesItAloneAndReplacesTheValue) {
    const auto dog = MakeSub<3, 301>(1);
    // Both pointers share one object. Filling it with Cat's data would change dog too, so an id of
    // another subtype must lead to a new object.
    Animal value = dog;
    PellixDeserializer::Deserialize(Bytes({0x2E, 0x01, 0, 0, 8, 0, 0, 0}), value);
    EXPECT_NE(std::dynamic_pointer_cast<Cat>(value), nullptr);
    EXPECT_EQ(value->Value, 8);
    EXPECT_EQ(dog->Value, 1);

    // The same subtype is filled in place.
    const auto cat = std::dynamic_pointer_cast<Cat>(value);
    PellixDeserializer::Deserialize(Bytes({0x2E, 0x01, 0, 0, 9, 0, 0, 0}), value);
    // Pointer equality shows that the second read reused the Cat already there.
    EXPECT_EQ(value, cat);
    EXPECT_EQ(cat->Value, 9);
}

// Family 8: a non-sealed base without subtypes writes null through its own serializer, not as the marker.
void WriteLonelyBase(const std::shared_ptr<Base<8>>& value, Writer& writer) {
    // Either way a single byte, which can't be mistaken for the four zero bytes of the null
    // marker.
    writer.Write(static_cast<std::uint8_t>(value ? 1 : 0xFF));
}

TEST(PolymorphicDispatch, BaseWithoutSubTypesWritesNullThroughItsOwnSerializer) {
    PellixTypeMetadata::RegisterSerializer<std::shared_ptr<Base<8>>>(&WriteLonelyBase, nullptr, false);
    // With no subtype recorded there is no dispatch to write the marker, so null reaches the
    // registered function and comes out as one 0xFF.
    EXPECT_EQ(PellixSerializer::Serialize(std::shared_ptr<Base<8>>()), Bytes({0xFF}));
    EXPECT_EQ(PellixSerializer::Serialize(std::make_shared<Base<8>>()), Bytes({1}));
}

// Family 4: a base type that was never registered.
using Unregistered = std::shared_ptr<Base<4>>;

TEST(PolymorphicDispatch, UnregisteredTypeRaisesTheRegistrationMessage) {
    const std::string expected =
        "No serializer/deserializer registered for type PellixDispatchTest::Base<4>. You must call "
        "PellixGen.Serializer.Init(), PellixGen.Deserializer.Init(), and PellixGen.PellixBuiltInType.Init() once "
        "before serializing/deserializing this type. If you have already registered them, this means the type "
        "'PellixDispatchTest::Base<4>' is not supported by Pellix or has not added attribute [PellixType].";
    EXPECT_EQ(MessageOf([] { PellixSerializer::Serialize(Unregistered()); }), expected);
    EXPECT_EQ(MessageOf([] { PellixSerializer::Serialize(Unregistered(std::make_shared<Base<4>>())); }), expected);
    EXPECT_EQ(MessageOf([] {
                  PellixDeserializer::Deserialize<Unregistered>(Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
              }),
              expected);
    EXPECT_EQ(MessageOf([] {
                  PellixDeserializer::Deserialize<Unregistered>(Bytes({7, 0, 0, 0}));
              }),
              "Deserializer not found for type with id 7");
}

}  // namespace
}  // namespace PellixDispatchTest
