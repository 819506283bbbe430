#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Bytes.h"
#include "Hierarchy.h"
#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixSerializer.h"

namespace PellixDispatchTest {
namespace {

using Pellix::Core::ArgumentNullError;
using Pellix::Core::ArgumentOutOfRangeError;
using Pellix::Core::Boxed;
using Pellix::Core::CachedDeserializer;
using Pellix::Core::CachedSerializer;
using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixSerializer;
using Pellix::Core::SerializerError;
using Pellix::Core::Type;

// Returns the text of the std::exception the callable throws. If nothing is thrown, the fixed text
// comes back, so a comparison with an expected message fails readably.
template <class F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// A value type that holds references, registered with serializers that write a fixed marker.
struct Token {
    std::string Text;
};

// Ignores the token and writes the template argument, so the output byte tells which of the
// registered callables ran.
template <std::uint8_t Marker>
void WriteMarker(const Token&, Writer& writer) {
    writer.Write(Marker);
}

// Joins its own marker to the single byte it reads: ReadMarker<1> on a 7 yields "1:7", which shows
// both the callable and its input.
template <std::uint8_t Marker>
void ReadMarker(Token& value, Reader& reader) {
    std::uint8_t byte = 0;
    reader.Read(byte);
    value.Text = std::to_string(Marker) + ":" + std::to_string(byte);
}

// Token is registered twice, with different callables and flags each time.
class TokenRegistry : public ::testing::Test {
protected:
    // The order of the calls matters: the tests expect 0xA1 and marker 1, so swapping the two
    // registrations of either kind would make them fail.
    static void SetUpTestSuite() {
        PellixTypeMetadata::RegisterSerializer<Token>(&WriteMarker<0xA1>, nullptr, false);
        PellixTypeMetadata::RegisterSerializer<Token>(&WriteMarker<0xB2>, &WriteMarker<0xB2>, true);
        PellixTypeMetadata::RegisterDeserializer<Token>(-1, &ReadMarker<1>, &ReadMarker<1>, nullptr, nullptr, false);
        PellixTypeMetadata::RegisterDeserializer<Token>(55, &ReadMarker<2>, &ReadMarker<2>, &ReadMarker<2>,
                                                        &ReadMarker<2>, true);
    }
};

TEST_F(TokenRegistry, RegisteringTwiceKeepsTheFirstCallables) {
    EXPECT_EQ(PellixSerializer::Serialize(Token{}), Bytes({0xA1}));
    EXPECT_EQ(PellixSerializer::Serialize(Boxed(Token{})), Bytes({0xA1}));
    EXPECT_EQ(PellixDeserializer::Deserialize<Token>(Bytes({7})).Text, "1:7");
    // The boxed front end peeks at four bytes before it picks a reader, so the data is padded to
    // four. They are not all zero, so Token's reader runs and takes the 7.
    EXPECT_EQ(PellixDeserializer::Deserialize(Bytes({7, 0, 0, 0}), Type::Of<Token>()).As<Token>().Text, "1:7");
    // The second registrations carried the flag true and the id 55. Both are dropped along with
    // their callables, so neither the flag nor the id table shows them.
    EXPECT_FALSE(PellixTypeMetadata::HasBaseType(Type::Of<Token>()));
    EXPECT_EQ(PellixTypeMetadata::TypeIdToDeserializer().Find(55), nullptr);
}

// A value type is sealed: its own deserializer reads it, even when the first four bytes are zero.
TEST_F(TokenRegistry, SealedTypesGetNoNullMarkerOrIdPeek) {
    EXPECT_EQ(PellixDeserializer::Deserialize<Token>(Bytes({0, 0, 0, 0})).Text, "1:0");
    EXPECT_TRUE(CachedSerializer<Token>::IsSealed);
    EXPECT_FALSE(CachedSerializer<Token>::IsSimpleType());
}

// Two 32-bit integers without padding, so the struct goes out as eight raw bytes, X before Y.
struct Point {
    std::int32_t X;
    std::int32_t Y;
};

void WritePoint(const Point& point, Writer& writer) { writer.UnsafeWrite(point); }
void ReadPoint(Point& point, Reader& reader) { reader.UnsafeRead(point); }

TEST(Registry, TypeWithoutReferencesIsRawAndRegisteredWithoutIdIsFoundByTypeOnly) {
    PellixTypeMetadata::RegisterSerializer<Point>(&WritePoint, &WritePoint, false);
    PellixTypeMetadata::RegisterDeserializer<Point>(-1, &ReadPoint, &ReadPoint, &ReadPoint, &ReadPoint, false);
    EXPECT_TRUE(CachedSerializer<Point>::IsSimpleType());
    EXPECT_EQ(PellixSerializer::Serialize(std::int32_t{-2}), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(PellixSerializer::Serialize(Point{1, 2}), Bytes({1, 0, 0, 0, 2, 0, 0, 0}));

    EXPECT_NE(PellixTypeMetadata::Deserializers().Find(Type::Of<Point>().Handle()), nullptr);
    const auto bytes = Bytes({1, 0, 0, 0, 2, 0, 0, 0});
    // With no type given, the first four bytes are taken as a type id, so X = 1 is looked up as id
    // 1. Registering a type under id 1 in this process would break this check.
    EXPECT_EQ(MessageOf([&] { PellixDeserializer::Deserialize(bytes, Type()); }),
              "Deserializer not found for type with id 1");
    EXPECT_EQ(PellixDeserializer::Deserialize(bytes, Type::Of<Point>()).As<Point>().Y, 2);

    // In place: a boxed value type receives a new boxed value.
    Boxed boxed = Point{9, 9};
    // If the read wrote into storage shared by both boxes, this copy would show 1 instead of 9.
    const Boxed before = boxed;
    PellixDeserializer::Deserialize(bytes, Type::Of<Point>(), boxed);
    EXPECT_EQ(boxed.As<Point>().X, 1);
    EXPECT_EQ(before.As<Point>().X, 9);
}

// A value read by callables that carry state (not plain functions): each records which family ran it.
struct Tally {
    std::int32_t Value = 0;
    std::string ReadBy;
};

TEST(Registry, OptimalDeserializersThatAreNotPlainFunctionsRunForEveryTypedAndBoxedRead) {
    const auto readBy = [](std::string family) {
        return [family](Tally& value, Reader& reader) {
            reader.Read(value.Value);
            value.ReadBy = family;
        };
    };
    PellixTypeMetadata::RegisterDeserializer<Tally>(-1, readBy("own"), readBy("own in place"), readBy("optimal"),
                                                    readBy("optimal in place"), false);
    const auto bytes = Bytes({7, 0, 0, 0});

    const Tally read = PellixDeserializer::Deserialize<Tally>(bytes);
    EXPECT_EQ(read.Value, 7);
    EXPECT_EQ(read.ReadBy, "optimal");

    Tally kept{1, "before"};
    PellixDeserializer::Deserialize(std::span<const std::uint8_t>(bytes), kept);
    EXPECT_EQ(kept.Value, 7);
    EXPECT_EQ(kept.ReadBy, "optimal in place");

    const Boxed boxed = PellixDeserializer::Deserialize(bytes, Type::Of<Tally>());
    EXPECT_EQ(boxed.As<Tally>().ReadBy, "optimal");
}

struct Mixed {
    std::string Text;
};
struct Plain {
    std::string Text;
};
void WriteNothing(const Mixed&, Writer&) {}
void ReadNothing(Mixed&, Reader&) {}
void WriteNothingPlain(const Plain&, Writer&) {}
void ReadNothingPlain(Plain&, Reader&) {}

// HasBaseType is false for the unregistered Base<90> and for Plain, where both registrations say
// false. Mixed turns true at its second call, so the flags of the serializer and the deserializer
// are combined with "or". A repeated registration of the same kind differs: its flag is ignored.
TEST(Registry, HasBaseTypeOnceEitherRegistrationSaysSo) {
    EXPECT_FALSE(PellixTypeMetadata::HasBaseType(Type::Of<Base<90>>()));
    PellixTypeMetadata::RegisterSerializer<Plain>(&WriteNothingPlain, nullptr, false);
    PellixTypeMetadata::RegisterDeserializer<Plain>(-1, &ReadNothingPlain, &ReadNothingPlain, nullptr, nullptr, false);
    EXPECT_FALSE(PellixTypeMetadata::HasBaseType(Type::Of<Plain>()));
    PellixTypeMetadata::RegisterSerializer<Mixed>(&WriteNothing, nullptr, false);
    EXPECT_FALSE(PellixTypeMetadata::HasBaseType(Type::Of<Mixed>()));
    PellixTypeMetadata::RegisterDeserializer<Mixed>(-1, &ReadNothing, &ReadNothing, nullptr, nullptr, true);
    EXPECT_TRUE(PellixTypeMetadata::HasBaseType(Type::Of<Mixed>()));
}

TEST(Registry, SubTypeRecordedTwiceIsAddedOnceAndUnderEachBase) {
    RegisterBase<6, 106>();
    RegisterBase<7, 107>();
    using S = std::shared_ptr<Sub<6, 600>>;
    using G = Generated<Sub<6, 600>, 600>;
    for (int i = 0; i < 2; ++i) {
        PellixTypeMetadata::RecordSubTypeSerializer<std::shared_ptr<Base<6>>, S>(&G::Serialize);
        PellixTypeMetadata::RecordSubTypeDeserializer<std::shared_ptr<Base<6>>, S>(600, &G::Deserialize,
                                                                                   &G::DeserializeRef);
    }
    PellixTypeMetadata::RecordSubTypeSerializer<std::shared_ptr<Base<7>>, S>(&G::Serialize);
    EXPECT_EQ(CachedSerializer<std::shared_ptr<Base<6>>>::SubTypeCount(), 1);
    EXPECT_EQ(CachedDeserializer<std::shared_ptr<Base<6>>>::EntryCount(), 2);
    EXPECT_EQ(CachedSerializer<std::shared_ptr<Base<7>>>::SubTypeCount(), 1);
}

TEST(BoxedFrontEnd, NullIsFourZeroBytesWithOrWithoutAType) {
    EXPECT_EQ(PellixSerializer::Serialize(Boxed()), Bytes({0, 0, 0, 0}));
    Pellix::Core::PellixArrayBufferWriter buffer(16);
    Writer writer(buffer);
    // Null is settled before the type is used: had Mixed's WriteNothing run, the count would be 0,
    // not 4.
    PellixSerializer::SerializeBoxed(Boxed(), writer, Type::Of<Mixed>());
    EXPECT_EQ(buffer.WrittenCount(), 4);
}

TEST(BoxedFrontEnd, NonNullValueWithoutATypeIsAnArgumentNullError) {
    Pellix::Core::PellixArrayBufferWriter buffer(16);
    Writer writer(buffer);
    try {
        PellixSerializer::SerializeBoxed(Boxed(std::int32_t{1}), writer, Type());
        FAIL() << "no error";
    } catch (const ArgumentNullError& e) {
        EXPECT_STREQ(e.what(), "Type cannot be null when serializing boxed objects.");
        EXPECT_EQ(e.ParamName(), "type");
    }
}

struct NeverRegistered {
    std::string Text;
};

TEST(BoxedFrontEnd, UnregisteredTypesAreNotFound) {
    EXPECT_EQ(MessageOf([] { PellixSerializer::Serialize(Boxed(NeverRegistered{})); }),
              "Serializer not found for type PellixDispatchTest::(anonymous namespace)::NeverRegistered, if this is "
              "an unmanaged type, please use Serialize<T>(T value, ref Writer writer) instead.");
    EXPECT_EQ(MessageOf([] {
                  PellixDeserializer::Deserialize(Bytes({1, 0, 0, 0}), Type::Of<NeverRegistered>());
              }),
              "Deserializer not found for type PellixDispatchTest::(anonymous namespace)::NeverRegistered, if this "
              "is an unmanaged type, please use Deserialize<T>(ref Reader reader) instead.");
}

TEST(BoxedFrontEnd, FourZeroBytesAreNullForAnyTypeAndEmptyDataFailsInThePeek) {
    const auto bytes = Bytes({0, 0, 0, 0, 1});
    // The null check comes before the lookup, or NeverRegistered would throw here. Five bytes go
    // in and four are taken as the null marker, so one is left.
    for (const Type type : {Type(), Type::Of<Point>(), Type::Of<NeverRegistered>()}) {
        Reader reader(bytes);
        EXPECT_TRUE(PellixDeserializer::DeserializeBoxed(reader, type).IsNull());
        EXPECT_EQ(reader.Remaining(), 1u);
    }
    Boxed value = Point{1, 1};
    PellixDeserializer::Deserialize(bytes, Type(), value);
    EXPECT_TRUE(value.IsNull());
    // The peek needs four bytes. The typed front end in the next test differs: it returns a
    // default for empty data.
    EXPECT_THROW(PellixDeserializer::Deserialize(std::span<const std::uint8_t>(), Type()), ArgumentOutOfRangeError);
}

TEST(TypedFrontEnd, EmptyDataGivesTheDefaultWithoutReading) {
    EXPECT_EQ(PellixDeserializer::Deserialize<std::shared_ptr<Base<4>>>(std::span<const std::uint8_t>()), nullptr);
    EXPECT_EQ(PellixDeserializer::Deserialize<std::int32_t>(std::span<const std::uint8_t>()), 0);
    Token token{"kept?"};
    PellixDeserializer::Deserialize(std::span<const std::uint8_t>(), token);
    EXPECT_EQ(token.Text, "");
}

using Dog = Sub<3, 301>;
using Cat = Sub<3, 302>;

TEST(TypeHandles, StaticAndRunTimeTypesGiveOneHandle) {
    const std::shared_ptr<Base<3>> animal = std::make_shared<Dog>();
    EXPECT_EQ(Type::OfValue(animal), Type::Of<std::shared_ptr<Dog>>());
    // A class and a shared_ptr to it share one handle, so either spelling finds the same registry
    // entry.
    EXPECT_EQ(Type::OfValue(animal).Handle(), Type(typeid(Dog)).Handle());
    // With a null pointer there is no object to ask, so the declared type is used.
    EXPECT_EQ(Type::OfValue(std::shared_ptr<Base<3>>()), Type::Of<std::shared_ptr<Base<3>>>());
    EXPECT_NE(Type::Of<Dog>().Handle(), Type::Of<Cat>().Handle());
    EXPECT_EQ(Type().Handle(), 0);
}

TEST(BoxedValue, BoxesAndUnboxesWithoutCeremony) {
    const std::shared_ptr<Base<3>> animal = MakeSub<3, 302>(4);
    const Boxed boxed = animal;
    EXPECT_EQ(boxed.GetType(), Type::Of<std::shared_ptr<Cat>>());
    EXPECT_EQ(boxed.As<std::shared_ptr<Cat>>().get(), animal.get());
    EXPECT_EQ(boxed.As<std::shared_ptr<Base<3>>>(), animal);
    EXPECT_FALSE(boxed.Is<std::shared_ptr<Dog>>());
    EXPECT_FALSE(boxed.Is<Point>());
    EXPECT_THROW(boxed.As<Point>(), Pellix::Core::InvalidCastError);

    const Boxed number = std::int32_t{5};
    EXPECT_EQ(number.As<std::int32_t>(), 5);
    EXPECT_FALSE(number.Is<std::int64_t>());
    EXPECT_TRUE(Boxed(std::optional<std::string>()).IsNull());
    EXPECT_TRUE(Boxed(std::shared_ptr<Base<3>>()).IsNull());
    EXPECT_EQ(Boxed().As<std::shared_ptr<Base<3>>>(), nullptr);
}

// A class whose second base sits at a non-zero offset, so unboxing as that base must adjust the pointer.
struct Layered {
    virtual ~Layered() = default;
    std::int64_t Depth = 1;
};
struct Tagged {
    virtual ~Tagged() = default;
    // The value differs from Depth, so reading the wrong base's member would give 1 and fail the
    // checks for 2.
    std::int64_t Tag = 2;
};
struct Sprite final : Layered, Tagged {};

TEST(BoxedValue, UnboxesAClassObjectAsItsOwnClassAndItsBases) {
    const auto sprite = std::make_shared<Sprite>();
    const std::shared_ptr<Layered> asLayered = sprite;
    for (const Boxed& boxed : {Boxed(sprite), Boxed(asLayered)}) {
        EXPECT_EQ(boxed.GetType(), Type::Of<std::shared_ptr<Sprite>>());
        EXPECT_EQ(boxed.As<std::shared_ptr<Sprite>>().get(), sprite.get());
        EXPECT_EQ(boxed.As<std::shared_ptr<Layered>>().get(), static_cast<Layered*>(sprite.get()));
        EXPECT_EQ(boxed.As<std::shared_ptr<Sprite>>()->Tag, 2);
    }
    // From the complete class, the second base is reached with the pointer adjusted.
    const auto tagged = Boxed(sprite).As<std::shared_ptr<Tagged>>();
    EXPECT_EQ(tagged.get(), static_cast<Tagged*>(sprite.get()));
    EXPECT_EQ(tagged->Tag, 2);

    // The box shares the object: it keeps it alive and compares by identity.
    Boxed kept = std::make_shared<Sprite>();
    // As returns a temporary shared_ptr that dies with this statement. The box is then the only
    // owner, and the weak_ptr can tell when it lets go.
    const std::weak_ptr<Sprite> watch = kept.As<std::shared_ptr<Sprite>>();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(Boxed(sprite), Boxed(asLayered));
    EXPECT_FALSE(Boxed(sprite) == kept);
    Boxed moved = std::move(kept);
    EXPECT_TRUE(kept.IsNull());  // NOLINT(bugprone-use-after-move): a moved-from box is null, with no type
    EXPECT_EQ(kept.GetType(), Type());
    // This drops the last owner. Had the move left a share behind in kept, the object would still
    // be alive.
    moved = nullptr;
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace PellixDispatchTest
