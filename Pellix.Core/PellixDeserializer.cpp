#include "Pellix.Core/PellixDeserializer.h"

#include <string>

#include "Pellix.Core/PellixTypeMetadata.h"

namespace Pellix::Core {

namespace {

// Out of line, so that the lookup below stays a small function (it runs once per element of a boxed array).
[[noreturn, gnu::cold]] void ThrowNoDeserializer(Type type) {
    throw SerializerError("Deserializer not found for type " + type.FullName() +
                          ", if this is an unmanaged type, please use Deserialize<T>(ref Reader reader) instead.");
}
[[noreturn, gnu::cold]] void ThrowNoDeserializer(std::int32_t id) {
    throw SerializerError("Deserializer not found for type with id " + std::to_string(id));
}

// The boxed deserializers for the type given, or for the type id at the reader's position. Nullptr for data
// that starts with the null marker (nothing consumed yet).
const PellixTypeMetadata::DeserializerPair* FindDeserializers(const Reader& reader, Type type, bool& isNull) {
    std::int32_t id = 0;
    reader.Peak(id);
    isNull = id == TypeCollector::Null;
    if (isNull) {
        return nullptr;
    }
    if (type) {
        if (const auto* found = PellixTypeMetadata::Deserializers().Find(type.Handle())) {
            return found->get();
        }
        ThrowNoDeserializer(type);
    }
    if (const auto* found = PellixTypeMetadata::TypeIdToDeserializer().Find(id)) {
        return found->get();
    }
    ThrowNoDeserializer(id);
}

}  // namespace

Boxed PellixDeserializer::Deserialize(std::span<const std::uint8_t> data, Type type) {
    CallReader reader(data);
    return DeserializeBoxed(reader.Get(), type);
}

void PellixDeserializer::Deserialize(std::span<const std::uint8_t> data, Type type, Boxed& value) {
    CallReader reader(data);
    DeserializeRefBoxed(value, reader.Get(), type);
}

Boxed PellixDeserializer::DeserializeBoxed(Reader& reader, Type type) {
    bool isNull = false;
    const auto* deserializers = FindDeserializers(reader, type, isNull);
    // Must come before any use of deserializers, which is nullptr in this case.
    if (isNull) {
        reader.Advance(4);
        return nullptr;
    }
    return deserializers->Deserialize(reader);
}

void PellixDeserializer::DeserializeRefBoxed(Boxed& value, Reader& reader, Type type) {
    bool isNull = false;
    const auto* deserializers = FindDeserializers(reader, type, isNull);
    if (isNull) {
        // The peek left the four-byte marker unread; step over it so the reader stands at whatever
        // follows.
        reader.Advance(4);
        value = nullptr;
        return;
    }
    deserializers->DeserializeRef(value, reader);
}

}  // namespace Pellix::Core
