#pragma once
// Typed and boxed deserialization, as a new value or into an existing one. Typed forms give the default of T for
// exhausted input without reading anything; boxed forms find the type's deserializer by the type given, or by
// the type id heading the data when no type is given.
//
// Where the class objects of one call come from is fixed when the library is built: PELLIX_OBJECT_ARENA set to 1
// (the default) gives every call its own ObjectArena, whose objects share blocks; set to 0, each object is its own
// std::make_shared allocation. The arena pays where small allocations are costly (the C library's allocator); a
// process allocator with per-thread free lists (mimalloc) makes and frees an object for less than the two
// reference-count updates that sharing a block costs each object.

#ifndef PELLIX_OBJECT_ARENA
#define PELLIX_OBJECT_ARENA 1
#endif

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

    // Whether each front-end call places its class objects in an ObjectArena of its own (PELLIX_OBJECT_ARENA).
    static constexpr bool UsesObjectArena = PELLIX_OBJECT_ARENA != 0;

    // The reader of one front-end call over data, with the call's ObjectArena where the build uses one (an unused
    // arena is two empty fields).
    class CallReader {
    public:
        explicit CallReader(std::span<const std::uint8_t> data) noexcept
            : _reader(UsesObjectArena ? Reader(data, _objects) : Reader(data)) {}
        CallReader(const CallReader&) = delete;
        CallReader& operator=(const CallReader&) = delete;
        Reader& Get() noexcept { return _reader; }

    private:
        ObjectArena _objects;  // declared first: the reader refers to it
        Reader _reader;
    };

    template <class T>
    static T Deserialize(std::span<const std::uint8_t> data) {
        CallReader reader(data);
        T value{};
        Deserialize(value, reader.Get());
        return value;
    }

    // Into an existing value; empty data resets it to the default.
    template <class T>
    static void Deserialize(std::span<const std::uint8_t> data, T& value) {
        CallReader reader(data);
        DeserializeRef(value, reader.Get());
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
