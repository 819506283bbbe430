// The first byte picks the front end; the rest is its input. Only the serializer's error kinds may come out, and
// every list that reads successfully must survive a write and a second read unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"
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

// Feeds input to the typed serializer through seven entry styles, chosen by the first byte. Shape
// and its two derived types supply a small polymorphic family, with Members as their read and
// write functions. These are registered once per process, before the first input is handled, and
// Run then reads the remaining bytes into fresh or pre-filled targets. Serializer errors end at
// the entry point, while a failed comparison aborts.
struct Shape {
    virtual ~Shape() = default;
    std::int32_t Size = 0;
    std::optional<std::u16string> Name;
};
struct Circle final : Shape {};
struct Square final : Shape {};

// Generated-style members: id, size, name.
template <class X, std::int32_t Id>
struct Members {
    // A null pointer is written as the id 0 alone, so a registered Id must not be 0. The field
    // order has to match both read functions below.
    static void Serialize(const std::shared_ptr<X>& value, Writer& writer) {
        if (!value) {
            writer.UnsafeWrite(std::int32_t{0});
            return;
        }
        writer.UnsafeWrite(Id);
        writer.UnsafeWrite(value->Size);
        writer.Write(value->Name);
    }
    // Builds a new object and assigns it last, so a read that throws halfway leaves the caller's
    // value as it was.
    static void Deserialize(std::shared_ptr<X>& value, Reader& reader) {
        std::int32_t id = 0;
        reader.Read(id);
        if (id == 0) {
            value = nullptr;
            return;
        }
        auto result = std::make_shared<X>();
        reader.Read(result->Size);
        reader.Read(result->Name);
        value = result;
    }
    // Fills an existing object in place, so other holders of the pointer see the new fields, and a
    // throw between the two reads leaves the new Size beside the old Name. An object is created
    // only when value is null; id 0 drops the reference.
    static void DeserializeRef(std::shared_ptr<X>& value, Reader& reader) {
        std::int32_t id = 0;
        reader.Read(id);
        if (id == 0) {
            value = nullptr;
            return;
        }
        if (!value) {
            value = std::make_shared<X>();
        }
        reader.Read(value->Size);
        reader.Read(value->Name);
    }
};

template <class X, std::int32_t Id, bool HasBase>
void Register() {
    using P = std::shared_ptr<X>;
    using M = Members<X, Id>;
    // With HasBase false the second set of functions is null; with true the same functions serve
    // in both roles.
    PellixTypeMetadata::RegisterSerializer<P>(&M::Serialize, HasBase ? &M::Serialize : nullptr, HasBase);
    PellixTypeMetadata::RegisterDeserializer<P>(Id, &M::Deserialize, &M::DeserializeRef,
                                                HasBase ? &M::Deserialize : nullptr,
                                                HasBase ? &M::DeserializeRef : nullptr, HasBase);
    // Skipped for Shape, which would otherwise be recorded as a subtype of itself.
    if constexpr (HasBase) {
        PellixTypeMetadata::RecordSubTypeSerializer<std::shared_ptr<Shape>, P>(&M::Serialize);
        PellixTypeMetadata::RecordSubTypeDeserializer<std::shared_ptr<Shape>, P>(Id, &M::Deserialize,
                                                                                 &M::DeserializeRef);
    }
}

bool RegisterAll() {
    Serializer::Init();
    Deserializer::Init();
    PellixBuiltInTypesRegistration::Init();
    // The ids must differ from each other, since Circle and Square are both recorded under Shape
    // by id.
    Register<Shape, 10, false>();
    Register<Circle, 11, true>();
    Register<Square, 12, true>();
    return true;
}

// Compares values, not bytes, so an input need not match the writer's own encoding. The abort is
// not an exception and cannot be swallowed by the catch at the entry point.
void CheckListRoundTrip(const StringList& list) {
    const auto bytes = PellixSerializer::Serialize(list);
    if (PellixDeserializer::Deserialize<StringList>(bytes) != list) {
        std::abort();
    }
}

void Run(std::uint8_t mode, std::span<const std::uint8_t> data) {
    switch (mode % 7) {
        case 0: CheckListRoundTrip(PellixDeserializer::Deserialize<StringList>(data)); break;
        case 1: {
            StringList list = std::vector<std::optional<std::u16string>>{u"a", std::nullopt, u"c"};
            PellixDeserializer::Deserialize(data, list);
            CheckListRoundTrip(list);
            break;
        }
        case 2: {
            const auto array = PellixDeserializer::Deserialize<BoxedArray>(data);
            PellixSerializer::Serialize(array);
            break;
        }
        case 3: {
            BoxedArray array = std::vector<Boxed>{Boxed(std::make_shared<Circle>()), Boxed(), Boxed(std::int32_t{1})};
            PellixDeserializer::Deserialize(data, array);
            break;
        }
        case 4: PellixSerializer::Serialize(PellixDeserializer::Deserialize(data, Type())); break;
        case 5: {
            Boxed value = std::make_shared<Square>();
            PellixDeserializer::Deserialize(data, Type::Of<std::shared_ptr<Square>>(), value);
            break;
        }
        default: {
            Reader reader(data);
            while (!reader.Eof()) {
                std::shared_ptr<Shape> shape;
                PellixDeserializer::Deserialize(shape, reader);
                PellixSerializer::Serialize(shape);
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // A static local runs the registration on the first call only, even if that input is empty.
    static const bool registered = RegisterAll();
    (void)registered;
    // Without a first byte there is no mode to read. A single byte is enough: its mode then runs
    // on an empty span.
    if (size == 0) {
        return 0;
    }
    try {
        Run(bytes[0], std::span<const std::uint8_t>(bytes + 1, size - 1));
    } catch (const Pellix::Core::PellixError&) {
        // The serializer's error kinds are the expected outcome of bad input.
    }
    return 0;
}
