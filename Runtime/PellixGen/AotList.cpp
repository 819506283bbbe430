#include "Runtime/PellixGen/AotList.h"

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/Utf.h"
#include "Runtime/PellixGen/BuiltInTypes.h"
#include "Runtime/PellixGen/Deserializer.h"
#include "Runtime/PellixGen/PellixBuiltInTypesRegistration.h"
#include "Runtime/PellixGen/Serializer.h"

namespace Kelvane::Core::PellixGen {

namespace {

void EnsureRegistered() {
    Serializer::Init();
    Deserializer::Init();
    PellixBuiltInTypesRegistration::Init();
}

AotList::Locations Read(Pellix::Core::Reader& reader) {
    EnsureRegistered();
    StringList list;
    Pellix::Core::PellixDeserializer::Deserialize(list, reader);
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::optional<std::string>> locations;
    locations.reserve(list->size());
    for (const auto& element : *list) {
        locations.push_back(element ? std::optional<std::string>(Pellix::Core::Utf::ToUtf8(*element)) : std::nullopt);
    }
    return locations;
}

}  // namespace

std::vector<std::uint8_t> AotList::Encode(const std::vector<std::string>& locations) {
    EnsureRegistered();
    StringList list(std::in_place);
    list->reserve(locations.size());
    for (const std::string& location : locations) {
        list->emplace_back(Pellix::Core::Utf::ToUtf16(location));
    }
    return Pellix::Core::PellixSerializer::Serialize(list);
}

AotList::Locations AotList::Decode(std::span<const std::uint8_t> bytes) {
    Pellix::Core::Reader reader(bytes);
    return Read(reader);
}

AotList::Locations AotList::DecodeWhole(std::span<const std::uint8_t> bytes) {
    Pellix::Core::Reader reader(bytes);
    auto locations = Read(reader);
    if (!reader.Eof()) {
        throw Pellix::Core::SerializerError(std::to_string(reader.Remaining()) + " byte(s) follow the list");
    }
    return locations;
}

}  // namespace Kelvane::Core::PellixGen
