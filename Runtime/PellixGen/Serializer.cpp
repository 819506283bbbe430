#include "Runtime/PellixGen/Serializer.h"

#include "Pellix.Core/PellixSerializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"

namespace Kelvane::Core::PellixGen {

using Pellix::Core::PellixSerializer;
using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Type;
using Pellix::Core::Writer;

void Serializer::Serialize(const ByteArray& value, Writer& writer) {
    EnsureInitialized();
    writer.Write(value);
}

void Serializer::Serialize(const BoxedArray& value, Writer& writer) {
    EnsureInitialized();
    if (!value) {
        writer.WriteNullCollectionHeader();
        return;
    }
    writer.WriteCollectionHeader(static_cast<std::int32_t>(value->size()));
    for (const Pellix::Core::Boxed& element : *value) {
        // Room for the slice length is reserved first and filled in by PutLength, because the size
        // of a boxed element is known only after it has been written.
        const std::int32_t position = writer.Advance(4);
        PellixSerializer::SerializeBoxed(element, writer, element.GetType());
        writer.PutLength(position);
    }
}

void Serializer::Serialize(const StringList& value, Writer& writer) {
    EnsureInitialized();
    if (!value) {
        writer.WriteNullCollectionHeader();
        return;
    }
    writer.WriteCollectionHeader(static_cast<std::int32_t>(value->size()));
    writer.WriteStringSlices(*value);
}

std::vector<std::uint8_t> Serializer::Serialize(bool value) {
    EnsureInitialized();
    // The result is a single byte, 1 or 0, with no header.
    return {static_cast<std::uint8_t>(value ? 1 : 0)};
}

std::vector<std::uint8_t> Serializer::Serialize(std::uint8_t value) {
    EnsureInitialized();
    // The braces make a one-element vector: 5 gives the single byte 05, not five zero bytes.
    return {value};
}

void Serializer::Serialize(const String& value, Writer& writer) {
    EnsureInitialized();
    writer.Write(value);
}

std::vector<std::uint8_t> Serializer::Serialize(const String& value) {
    EnsureInitialized();
    // Declared before the writer that uses it, so it is destroyed after the writer.
    PellixSerializer::PooledBuffer buffer;
    Writer writer(buffer.Get());
    writer.Write(value);
    return buffer.Bytes();
}

std::vector<std::uint8_t> Serializer::Serialize(const char16_t* value) {
    // Null is tested first because building a string from a null pointer is undefined. A pointer
    // to an empty text gives a present, empty string.
    return Serialize(value != nullptr ? String(value) : String());
}

void Serializer::Serialize(const String& value, Pellix::Core::IPellixBufferWriter& bufferWriter) {
    EnsureInitialized();
    Writer writer(bufferWriter);
    writer.Write(value);
}

void Serializer::Init() {
    std::lock_guard lock(_lock);
    if (!_initialized.load(std::memory_order_relaxed)) {
        RegisterTrivialSerializers();
        _initialized.store(true, std::memory_order_release);
    }
}

void Serializer::InitRuntime() { Init(); }

// Sets the same type name and module as the deserializer's registration. Either may run first, so
// the two must stay identical.
void Serializer::RegisterTrivialSerializers() {
    Type::SetFullName(Type::Of<String>(), "Kelvane::Core::PellixGen::String");
    Type::SetModuleName(Type::Of<String>(), ModuleName);
    const auto serialize = static_cast<void (*)(const String&, Writer&)>(&Serializer::Serialize);
    PellixTypeMetadata::RegisterSerializer<String>(serialize, serialize, false);
}

ZELTRA_RUNTIME_INITIALIZE(BeforeSceneLoad, Serializer::InitRuntime);

}  // namespace Kelvane::Core::PellixGen
