#include "Runtime/PellixGen/PrimitiveCollections.h"

#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Pellix.Core/Type.h"
#include "Runtime/PellixGen/BuiltInTypes.h"

namespace Kelvane::Core::PellixGen {

using Pellix::Core::Reader;
using Pellix::Core::SerializerError;
using Pellix::Core::Writer;

namespace {

template <class T>
inline constexpr bool IsMap = false;
// StringMap is an alias for an optional map with UTF-16 keys, so this matches the map types and
// leaves the lists, optional vectors, at false.
template <class V>
inline constexpr bool IsMap<StringMap<V>> = true;

// Must stay the counterpart of ReadMapValue: a string goes out in UTF-16 form, any other value as
// its plain image.
template <class V>
void WriteMapValue(const V& value, Writer& writer) {
    if constexpr (std::is_same_v<V, std::u16string>) {
        writer.Write(std::u16string_view(value));
    } else {
        writer.UnsafeWrite(value);
    }
}

// A present string in UTF-16 form; `what` names it in the error for an absent one.
std::u16string ReadPresentString(Reader& reader, const char* what) {
    // The test below is for presence, not length, so a present but empty key or value is accepted.
    std::optional<std::u16string> text;
    reader.Read(text);
    if (!text) throw SerializerError(std::string("A map entry's ") + what + " is absent.");
    return std::move(*text);
}

template <class V>
V ReadMapValue(Reader& reader) {
    if constexpr (std::is_same_v<V, std::u16string>) {
        return ReadPresentString(reader, "string value");
    } else if constexpr (std::is_same_v<V, bool>) {
        // A bool is kept apart from UnsafeRead because a raw byte other than 0 or 1 is not a valid
        // bool in C++.
        bool value = false;
        reader.Read(value);
        return value;
    } else {
        V value{};
        reader.UnsafeRead(value);
        return value;
    }
}

// The count of a collection whose elements take at least `minimum` bytes each, or nothing when it is absent. A
// count the data cannot hold is refused before anything is allocated for it.
std::optional<std::size_t> ReadCount(Reader& reader, std::size_t minimum) {
    std::int32_t count = 0;
    if (!reader.ReadCollectionHeader(count)) return std::nullopt;
    // With 10 bytes left, a minimum of 4 allows 2 elements and a minimum of 1 allows 10. The
    // minimum must not be zero, since it is the divisor.
    if (static_cast<std::size_t>(count) > reader.Remaining() / minimum) {
        throw Pellix::Core::ArgumentOutOfRangeError("The collection holds " + std::to_string(count) +
                                                        " elements, more than the remaining " +
                                                        std::to_string(reader.Remaining()) + " bytes can hold.",
                                                    "count");
    }
    return static_cast<std::size_t>(count);
}

template <class V>
void ReadMap(StringMap<V>& value, Reader& reader) {
    // Four is the length prefix of an entry's slice, the least an entry can take.
    const auto count = ReadCount(reader, 4);
    if (!count) {
        value.reset();
        return;
    }
    std::map<std::u16string, V> entries;
    for (std::size_t i = 0; i < *count; ++i) {
        // The entry has its own reader, so the check after the value can tell whether the slice
        // was used up.
        Reader entry = reader.Slice();
        std::u16string key = ReadPresentString(entry, "key");
        V mapped = ReadMapValue<V>(entry);
        if (!entry.Eof()) {
            throw SerializerError(std::to_string(entry.Remaining()) + " byte(s) follow the value of a map entry.");
        }
        // try_emplace leaves an existing entry alone and reports false, which exposes a repeated
        // key instead of letting the later value win. Key order is not checked: entries may arrive
        // in any order.
        if (!entries.try_emplace(std::move(key), std::move(mapped)).second) {
            throw SerializerError("A map holds the same key twice.");
        }
    }
    value = std::move(entries);
}

void ReadBools(BoolList& value, Reader& reader) {
    const auto count = ReadCount(reader, 1);
    if (!count) {
        value.reset();
        return;
    }
    // The vector packs its bools into bits and cannot give out a bool reference, so each element
    // is read into a local and then copied.
    std::vector<bool> elements(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        bool element = false;
        reader.Read(element);
        elements[i] = element;
    }
    value = std::move(elements);
}

template <class T>
void RegisterOne(const char* fullName) {
    using Pellix::Core::PellixTypeMetadata;
    using Pellix::Core::Type;
    Type::SetFullName(Type::Of<T>(), fullName);
    Type::SetModuleName(Type::Of<T>(), ModuleName);
    const auto serialize = &PrimitiveCollections::Serialize<T>;
    PellixTypeMetadata::RegisterSerializer<T>(serialize, serialize, false);
    // One function fills all four roles. Reading into an existing map or bool list therefore
    // replaces it; old entries are not merged with the new ones.
    const auto deserialize = &PrimitiveCollections::Deserialize<T>;
    PellixTypeMetadata::RegisterDeserializer<T>(-1, deserialize, deserialize, deserialize, deserialize, false);
}

}  // namespace

template <class T>
void PrimitiveCollections::Serialize(const T& value, Writer& writer) {
    if constexpr (IsMap<T>) {
        if (!value) {
            writer.WriteNullCollectionHeader();
            return;
        }
        // The header takes a signed 32-bit count, so a map must hold no more than 2147483647
        // entries.
        writer.WriteCollectionHeader(static_cast<std::int32_t>(value->size()));
        // The map iterates in key order, so equal maps give the same sequence of entries whatever
        // the insertion order. An IntMap filled with b = 2 and then a = 1 writes a count of 2, the
        // slice of a, then the slice of b.
        for (const auto& [key, mapped] : *value) {
            // The entry's length is not known yet: four bytes are set aside here, and PutLength
            // fills them in once key and value are written.
            const std::int32_t position = writer.Advance(4);
            writer.Write(std::u16string_view(key));
            WriteMapValue(mapped, writer);
            writer.PutLength(position);
        }
    } else {
        writer.Write(value);
    }
}

template <class T>
void PrimitiveCollections::Deserialize(T& value, Reader& reader) {
    if constexpr (IsMap<T>) {
        ReadMap(value, reader);
    } else if constexpr (std::is_same_v<T, BoolList>) {
        ReadBools(value, reader);
    } else {
        reader.Read(value);
    }
}

// A new collection type needs a line here and a pair of instantiations below.
void PrimitiveCollections::Register() {
    RegisterOne<IntList>("Kelvane::Core::PellixGen::IntList");
    RegisterOne<LongList>("Kelvane::Core::PellixGen::LongList");
    RegisterOne<FloatList>("Kelvane::Core::PellixGen::FloatList");
    RegisterOne<DoubleList>("Kelvane::Core::PellixGen::DoubleList");
    RegisterOne<BoolList>("Kelvane::Core::PellixGen::BoolList");
    RegisterOne<IntMap>("Kelvane::Core::PellixGen::IntMap");
    RegisterOne<LongMap>("Kelvane::Core::PellixGen::LongMap");
    RegisterOne<FloatMap>("Kelvane::Core::PellixGen::FloatMap");
    RegisterOne<DoubleMap>("Kelvane::Core::PellixGen::DoubleMap");
    RegisterOne<BoolMap>("Kelvane::Core::PellixGen::BoolMap");
    RegisterOne<StringStringMap>("Kelvane::Core::PellixGen::StringStringMap");
}

// The template bodies are in this source file, so other files can link only to the types
// instantiated here.
template void PrimitiveCollections::Serialize(const IntList&, Writer&);
template void PrimitiveCollections::Serialize(const LongList&, Writer&);
template void PrimitiveCollections::Serialize(const FloatList&, Writer&);
template void PrimitiveCollections::Serialize(const DoubleList&, Writer&);
template void PrimitiveCollections::Serialize(const BoolList&, Writer&);
template void PrimitiveCollections::Serialize(const IntMap&, Writer&);
template void PrimitiveCollections::Serialize(const LongMap&, Writer&);
template void PrimitiveCollections::Serialize(const FloatMap&, Writer&);
template void PrimitiveCollections::Serialize(const DoubleMap&, Writer&);
template void PrimitiveCollections::Serialize(const BoolMap&, Writer&);
template void PrimitiveCollections::Serialize(const StringStringMap&, Writer&);
template void PrimitiveCollections::Deserialize(IntList&, Reader&);
template void PrimitiveCollections::Deserialize(LongList&, Reader&);
template void PrimitiveCollections::Deserialize(FloatList&, Reader&);
template void PrimitiveCollections::Deserialize(DoubleList&, Reader&);
template void PrimitiveCollections::Deserialize(BoolList&, Reader&);
template void PrimitiveCollections::Deserialize(IntMap&, Reader&);
template void PrimitiveCollections::Deserialize(LongMap&, Reader&);
template void PrimitiveCollections::Deserialize(FloatMap&, Reader&);
template void PrimitiveCollections::Deserialize(DoubleMap&, Reader&);
template void PrimitiveCollections::Deserialize(BoolMap&, Reader&);
template void PrimitiveCollections::Deserialize(StringStringMap&, Reader&);

}  // namespace Kelvane::Core::PellixGen
