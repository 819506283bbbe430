#pragma once
// Typed and boxed deserialization, as a new value or into an existing one. Typed forms give the default of T for
// exhausted input without reading anything; boxed forms find the type's deserializer by the type given, or by
// the type id heading the data when no type is given.

#include <cstdint>
#include <span>

#include "Pellix.Core/Boxed.h"
#include "Pellix.Core/CachedDeserializer.h"
#include "Pellix.Core/Reader.h"
#include "Pellix.Core/Type.h"

namespace Pellix::Core {

class PellixDeserializer {
public:
    PellixDeserializer() = delete;

    // The class objects one call makes share blocks of memory (ObjectArena).
    template <class T>
    static T Deserialize(std::span<const std::uint8_t> data) {
        ObjectArena objects;
        Reader reader(data, objects);
        T value{};
        Deserialize(value, reader);
        return value;
    }

    // Into an existing value; empty data resets it to the default.
    template <class T>
    static void Deserialize(std::span<const std::uint8_t> data, T& value) {
        ObjectArena objects;
        Reader reader(data, objects);
        DeserializeRef(value, reader);
    }

    template <class T>
    static void DeserializeRef(T& value, Reader& reader) {
        if (reader.Eof()) {
            value = T{};
            return;
        }
        CachedDeserializer<T>::DeserializeRef(value, reader);
    }

    // value is output only.
    template <class T>
    static void Deserialize(T& value, Reader& reader) {
        if (reader.Eof()) {
            value = T{};
            return;
        }
        CachedDeserializer<T>::Deserialize(value, reader);
    }

    // Boxed. type may be none. These do not test for empty data: the type-id peek fails on it.
    static Boxed Deserialize(std::span<const std::uint8_t> data, Type type);
    static void Deserialize(std::span<const std::uint8_t> data, Type type, Boxed& value);
    static Boxed DeserializeBoxed(Reader& reader, Type type);
    static void DeserializeRefBoxed(Boxed& value, Reader& reader, Type type);
};

}  // namespace Pellix::Core
