#pragma once
// Small class hierarchies shaped like generated code: each class's serializer writes its type id, then one
// 32-bit member. Each test uses its own Family so that registrations (permanent for the process) don't meet.

#include <cstdint>
#include <memory>

#include "Pellix.Core/PellixTypeMetadata.h"

namespace PellixDispatchTest {

using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;
using Pellix::Core::Writer;

template <int Family>
struct Base {
    virtual ~Base() = default;
    std::int32_t Value = 0;
};

template <int Family, std::int32_t Id>
struct Sub final : Base<Family> {};

// A subtype never recorded under its base.
template <int Family>
struct Stranger final : Base<Family> {};

template <class X, std::int32_t Id>
struct Generated {
    static void Serialize(const std::shared_ptr<X>& value, Writer& writer) {
        if (!value) {
            writer.UnsafeWrite(std::int32_t{0});
            return;
        }
        writer.UnsafeWrite(Id);
        writer.UnsafeWrite(value->Value);
    }

    static void Deserialize(std::shared_ptr<X>& value, Reader& reader) {
        std::int32_t id = 0;
        reader.Read(id);
        if (id == 0) {
            value = nullptr;
            return;
        }
        auto result = reader.MakeObject<X>();
        reader.Read(result->Value);
        value = result;
    }

    // Fills an existing object in place.
    static void DeserializeRef(std::shared_ptr<X>& value, Reader& reader) {
        std::int32_t id = 0;
        reader.Read(id);
        if (id == 0) {
            value = nullptr;
            return;
        }
        if (!value) {
            value = reader.MakeObject<X>();
        }
        reader.Read(value->Value);
    }
};

// The base's own registration (no optimal callables: reads and writes go through the polymorphic dispatch).
template <int Family, std::int32_t BaseId>
void RegisterBase() {
    using T = std::shared_ptr<Base<Family>>;
    using G = Generated<Base<Family>, BaseId>;
    PellixTypeMetadata::RegisterSerializer<T>(&G::Serialize, nullptr, false);
    PellixTypeMetadata::RegisterDeserializer<T>(BaseId, &G::Deserialize, &G::DeserializeRef, nullptr, nullptr, false);
}

// A subtype's own registration and its record under the base.
template <int Family, std::int32_t Id>
void RegisterSub() {
    using S = std::shared_ptr<Sub<Family, Id>>;
    using G = Generated<Sub<Family, Id>, Id>;
    PellixTypeMetadata::RegisterSerializer<S>(&G::Serialize, &G::Serialize, true);
    PellixTypeMetadata::RegisterDeserializer<S>(Id, &G::Deserialize, &G::DeserializeRef, &G::Deserialize,
                                                &G::DeserializeRef, true);
    PellixTypeMetadata::RecordSubTypeSerializer<std::shared_ptr<Base<Family>>, S>(&G::Serialize);
    PellixTypeMetadata::RecordSubTypeDeserializer<std::shared_ptr<Base<Family>>, S>(Id, &G::Deserialize,
                                                                                    &G::DeserializeRef);
}

template <int Family, std::int32_t Id>
std::shared_ptr<Sub<Family, Id>> MakeSub(std::int32_t value) {
    auto sub = std::make_shared<Sub<Family, Id>>();
    sub->Value = value;
    return sub;
}

}  // namespace PellixDispatchTest
