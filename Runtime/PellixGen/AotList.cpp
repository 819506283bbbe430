/*
 * Converts the assembly list between UTF-8 strings and its serialized form, in both directions by
 * way of a UTF-16 string list. Both directions run the registrations first, then hand the list to
 * the serializer library.
 */
#include "Runtime/PellixGen/AotList.h"

#include "Pellix.Core/Internal/Utf.h"
#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PellixSerializer.h"
#include "Runtime/PellixGen/BuiltInTypes.h"
#include "Runtime/PellixGen/Deserializer.h"
#include "Runtime/PellixGen/PellixBuiltInTypesRegistration.h"
#include "Runtime/PellixGen/Serializer.h"

namespace Kelvane::Core::PellixGen {

namespace Utf = Pellix::Core::Internal::Utf;

namespace {

void EnsureRegistered() {
    Serializer::Init();
    Deserializer::Init();
    PellixBuiltInTypesRegistration::Init();
}

// DecodeUtf8 moves position forward itself, so the loop has no increment. Reserving one unit per
// byte is enough, since UTF-16 never needs more units than UTF-8 needs bytes.
std::u16string ToUtf16(const std::string& utf8) {
    std::u16string units;
    units.reserve(utf8.size());
    for (std::size_t position = 0; position < utf8.size();) {
        const char32_t codePoint = Utf::DecodeUtf8(utf8, position);
        if (codePoint >= 0x10000) {
            // Code points from 0x10000 up become a surrogate pair: 0x1F600 leaves 0xF600, giving
            // 0xD83D and 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return units;
}

std::string ToUtf8(const std::u16string& units) {
    std::string text;
    text.reserve(units.size());
    std::uint8_t bytes[4];
    for (std::size_t index = 0; index < units.size();) {
        const char32_t codePoint = Utf::DecodeUtf16([&](std::size_t i) { return units[i]; }, units.size(), index);
        // EncodeUtf8 fills the buffer and returns the length used, at most 4; both arguments are
        // evaluated before append reads the bytes.
        text.append(reinterpret_cast<const char*>(bytes), Utf::EncodeUtf8(codePoint, bytes));
    }
    return text;
}

} // namespace

std::vector<std::uint8_t> AotList::Encode(const std::vector<std::string>& locations) {
    EnsureRegistered();
    // Constructed in place so that an empty input is written as a list of zero elements, not as a
    // null list.
    StringList list(std::in_place);
    list->reserve(locations.size());
    for (const std::string& location : locations) {
        list->emplace_back(ToUtf16(location));
    }
    return Pellix::Core::PellixSerializer::Serialize(list);
}

std::optional<std::vector<std::optional<std::string>>> AotList::Decode(std::span<const std::uint8_t> bytes) {
    EnsureRegistered();
    Pellix::Core::Reader reader(bytes);
    StringList list;
    Pellix::Core::PellixDeserializer::Deserialize(list, reader);
    // Checked before the null test, so bytes after a null list raise as well.
    if (!reader.Eof()) {
        throw Pellix::Core::SerializerError(std::to_string(reader.Remaining()) + " byte(s) follow the list");
    }
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::optional<std::string>> locations;
    locations.reserve(list->size());
    for (const auto& element : *list) {
        // Absent elements keep their place, so positions match those in the file.
        locations.push_back(element ? std::optional<std::string>(ToUtf8(*element)) : std::nullopt);
    }
    return locations;
}

} // namespace Kelvane::Core::PellixGen
