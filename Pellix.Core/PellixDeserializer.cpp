#include "Pellix.Core/PellixDeserializer.h"

#include <string>

#include "Pellix.Core/PellixTypeMetadata.h"

namespace Pellix::Core {

namespace {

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
        throw SerializerError("Deserializer not found for type " + type.FullName() +
                              ", if this is an unmanaged type, please use Deserialize<T>(ref Reader reader) instead.");
    }
    if (const auto* found = PellixTypeMetadata::TypeIdToDeserializer().Find(id)) {
        return found->get();
    }
    throw SerializerError("Deserializer not found for type with id " + std::to_string(id));
}

}  // namespace

Boxed PellixDeserializer::Deserialize(std::span<const std::uint8_t> data, Type type) {
    ObjectArena objects;
    Reader reader(data, objects);
    return DeserializeBoxed(reader, type);
}

void PellixDeserializer::Deserialize(std::span<const std::uint8_t> data, Type type, Boxed& value) {
    ObjectArena objects;
    Reader reader(data, objects);
    DeserializeRefBoxed(value, reader, type);
}

Boxed PellixDeserializer::DeserializeBoxed(Reader& reader, Type type) {
    bool isNull = false;
    const auto* deserializers = FindDeserializers(reader, type, isNull);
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
        reader.Advance(4);
        value = nullptr;
        return;
    }
    deserializers->DeserializeRef(value, reader);
}

}  // namespace Pellix::Core
