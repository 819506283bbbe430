#pragma once
// Generated serializers of the launcher's module. Registers the string serializer (Init, once, under _lock);
// the engine calls InitRuntime before the first scene loads, and every other entry point initializes at first use.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Pellix.Core/IPellixBufferWriter.h"
#include "Pellix.Core/Writer.h"
#include "Runtime/PellixGen/BuiltInTypes.h"

namespace Kelvane::Core::PellixGen {

class Serializer {
public:
    Serializer() = delete;

    // Absent: 00; otherwise a contiguous run of bytes.
    static void Serialize(const ByteArray& value, Pellix::Core::Writer& writer);
    // Absent: 00; otherwise the header, then each element's boxed encoding in a slice.
    static void Serialize(const BoxedArray& value, Pellix::Core::Writer& writer);
    // Absent: 00; otherwise the header, then each element's UTF-16 form in a slice.
    static void Serialize(const StringList& value, Pellix::Core::Writer& writer);
    static std::vector<std::uint8_t> Serialize(bool value);
    static std::vector<std::uint8_t> Serialize(std::uint8_t value);
    static void Serialize(const String& value, Pellix::Core::Writer& writer);
    // Through a pooled buffer into a new array.
    static std::vector<std::uint8_t> Serialize(const String& value);
    // A null pointer is an absent string.
    static std::vector<std::uint8_t> Serialize(const char16_t* value);
    static void Serialize(const String& value, Pellix::Core::IPellixBufferWriter& bufferWriter);

    static void Init();
    static void InitRuntime();
    static void RegisterTrivialSerializers();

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
