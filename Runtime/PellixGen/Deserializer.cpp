#include "Runtime/PellixGen/Deserializer.h"

#include <optional>
#include <string>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"

namespace Kelvane::Core::PellixGen {

using Pellix::Core::Boxed;
using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;
using Pellix::Core::Type;

namespace {

// The element count of a collection of slices, or nothing for an absent collection. Every element slice takes at
// least its four length bytes: a count the data cannot hold is refused before anything is allocated for it.
std::optional<std::size_t> ReadSliceCount(Reader& reader) {
    std::int32_t count = 0;
    if (reader.Eof() || !reader.ReadCollectionHeader(count)) {
        return std::nullopt;
    }
    // With 10 bytes left, 10 / 4 allows 2 elements, so a count of 3 throws. A negative count would
    // become a huge unsigned number and fail the same test.
    if (static_cast<std::size_t>(count) > reader.Remaining() / 4) {
        throw Pellix::Core::ArgumentOutOfRangeError("The collection holds " + std::to_string(count) +
                                                        " elements, more than the remaining " +
                                                        std::to_string(reader.Remaining()) + " bytes can hold.",
                                                    "count");
    }
    return static_cast<std::size_t>(count);
}

}  // namespace

void Deserializer::Deserialize(ByteArray& value, Reader& reader) {
    EnsureInitialized();
    if (reader.Eof()) {
        value.reset();
        return;
    }
    reader.Read(value);
}

void Deserializer::DeserializeRef(ByteArray& value, Reader& reader) {
    EnsureInitialized();
    if (reader.Eof()) {
        value.reset();
        return;
    }
    reader.ReadArrayRef(value);
}

void Deserializer::Deserialize(BoxedArray& value, Reader& reader) {
    EnsureInitialized();
    const auto count = ReadSliceCount(reader);
    if (!count) {
        value.reset();
        return;
    }
    // Elements gather in a local vector, so an exception halfway leaves the caller's value as it
    // was.
    std::vector<Boxed> elements;
    elements.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        Reader sub = reader.Slice();
        // The element's type comes from its slice, so no expected type is passed.
        elements.push_back(PellixDeserializer::DeserializeBoxed(sub, Type()));
    }
    value = std::move(elements);
}

void Deserializer::DeserializeRef(BoxedArray& value, Reader& reader) {
    EnsureInitialized();
    const auto count = ReadSliceCount(reader);
    if (!count) {
        value.reset();
        return;
    }
    if (!value) {
        value.emplace();
    }
    // Resizing keeps the leading elements for reuse: from 5 to 3 the last two go, from 3 to 5 two
    // default-constructed ones are added. An exception in the loop below leaves the array resized
    // and partly updated.
    value->resize(*count);
    for (Boxed& element : *value) {
        Reader sub = reader.Slice();
        if (element.IsNull()) {
            element = PellixDeserializer::DeserializeBoxed(sub, Type());
        } else {
            PellixDeserializer::DeserializeRefBoxed(element, sub, Type());
        }
    }
}

void Deserializer::Deserialize(StringList& value, Reader& reader) {
    EnsureInitialized();
    const auto count = ReadSliceCount(reader);
    if (!count) {
        value.reset();
        return;
    }
    std::vector<std::optional<std::u16string>> elements(*count);
    reader.ReadStringSlices(elements);
    value = std::move(elements);
}

void Deserializer::DeserializeRef(StringList& value, Reader& reader) {
    EnsureInitialized();
    if (!value) {
        Deserialize(value, reader);
        return;
    }
    const auto count = ReadSliceCount(reader);
    if (!count) {
        value.reset();
        return;
    }
    value->resize(*count);
    reader.ReadStringSlices(*value);  // each string kept keeps its storage
}

void Deserializer::Deserialize(String& value, Reader& reader) {
    EnsureInitialized();
    if (reader.Eof()) {
        value.reset();
        return;
    }
    reader.Read(value);
}

void Deserializer::DeserializeRef(String& value, Reader& reader) { Deserialize(value, reader); }

void Deserializer::Deserialize(std::span<const std::uint8_t> data, String& value) {
    Reader reader(data);
    Deserialize(value, reader);
}

void Deserializer::Init() {
    std::lock_guard lock(_lock);
    // The mutex already orders this load, so relaxed is enough. The release store below pairs with
    // the acquire load in EnsureInitialized: a thread that sees true also sees the finished
    // registration.
    if (!_initialized.load(std::memory_order_relaxed)) {
        RegisterTrivialDeserializers();
        _initialized.store(true, std::memory_order_release);
    }
}

void Deserializer::InitRuntime() { Init(); }

void Deserializer::RegisterTrivialDeserializers() {
    Type::SetFullName(Type::Of<String>(), "Kelvane::Core::PellixGen::String");
    Type::SetModuleName(Type::Of<String>(), ModuleName);
    const auto deserialize = static_cast<void (*)(String&, Reader&)>(&Deserializer::Deserialize);
    const auto deserializeRef = static_cast<void (*)(String&, Reader&)>(&Deserializer::DeserializeRef);
    PellixTypeMetadata::RegisterDeserializer<String>(-1, deserialize, deserializeRef, deserialize, deserializeRef,
                                                     false);
}

ZELTRA_RUNTIME_INITIALIZE(BeforeSceneLoad, Deserializer::InitRuntime);

}  // namespace Kelvane::Core::PellixGen
