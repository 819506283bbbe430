#pragma once
// Generated deserializers of the launcher's module. Registers the string deserializer (Init, once, under
// _lock); the engine calls InitRuntime before the first scene loads, and every other entry point initializes at
// first use. Every operation that takes a reader gives an absent value for an exhausted one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "Pellix.Core/Reader.h"
#include "Runtime/PellixGen/BuiltInTypes.h"

namespace Kelvane::Core::PellixGen {

class Deserializer {
public:
    Deserializer() = delete;

    static void Deserialize(ByteArray& value, Pellix::Core::Reader& reader);
    // Overwritten in place when it already holds exactly the count read, otherwise replaced.
    static void DeserializeRef(ByteArray& value, Pellix::Core::Reader& reader);
    // Each element from its slice by its type id (0: absent).
    static void Deserialize(BoxedArray& value, Pellix::Core::Reader& reader);
    // The caller's array is kept when its length matches, resized otherwise; present elements are updated in
    // place, absent ones read as new values.
    static void Deserialize(StringList& value, Pellix::Core::Reader& reader);
    static void DeserializeRef(BoxedArray& value, Pellix::Core::Reader& reader);
    // The caller's list is kept: elements replaced, then the surplus removed or the rest appended.
    static void DeserializeRef(StringList& value, Pellix::Core::Reader& reader);
    static void Deserialize(String& value, Pellix::Core::Reader& reader);
    // A string is never reused: the same as Deserialize.
    static void DeserializeRef(String& value, Pellix::Core::Reader& reader);
    // An empty view gives an absent string.
    static void Deserialize(std::span<const std::uint8_t> data, String& value);

    static void Init();
    static void InitRuntime();
    static void RegisterTrivialDeserializers();

private:
    static void EnsureInitialized() {
        if (!_initialized.load(std::memory_order_acquire)) {
            Init();
        }
    }

    static inline std::atomic<bool> _initialized{false};
    static inline std::mutex _lock;
};

}  // namespace Kelvane::Core::PellixGen
