#include "Runtime/PellixGen/Deserializer.h"

#include <algorithm>
#include <string>

#include "Pellix.Core/PellixDeserializer.h"
#include "Pellix.Core/PellixTypeMetadata.h"
#include "Platform/Zeltra/RuntimeInitialize.h"

namespace Kelvane::Core::PellixGen {

using Pellix::Core::Boxed;
using Pellix::Core::PellixDeserializer;
using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;
using Pellix::Core::Type;

namespace {

// An element slice of a string list: an empty slice is an absent string.
std::optional<std::u16string> ReadStringElement(Reader& reader) {
    Reader sub = reader.Slice();
    std::optional<std::u16string> element;
    if (!sub.Eof()) {
        sub.Read(element);
    }
    return element;
}

// Every element slice takes at least its four length bytes: refuse a count the data cannot hold before
// allocating for it.
void RequireSlices(const Reader& reader, std::int32_t count) {
    if (static_cast<std::size_t>(count) > reader.Remaining() / 4) {
        throw Pellix::Core::ArgumentOutOfRangeError("The collection holds " + std::to_string(count) +
                                                        " elements, more than the remaining " +
                                                        std::to_string(reader.Remaining()) + " bytes can hold.",
                                                    "count");
    }
}

} // namespace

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
    std::int32_t count = 0;
    if (reader.Eof() || !reader.ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    // Every element takes at least its four slice-length bytes.
    RequireSlices(reader, count);
    std::vector<Boxed> elements;
    elements.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        Reader sub = reader.Slice();
        elements.push_back(PellixDeserializer::DeserializeBoxed(sub, Type()));
    }
    value = std::move(elements);
}

void Deserializer::DeserializeRef(BoxedArray& value, Reader& reader) {
    EnsureInitialized();
    std::int32_t count = 0;
    if (reader.Eof() || !reader.ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    RequireSlices(reader, count);
    if (!value) {
        value.emplace();
    }
    value->resize(static_cast<std::size_t>(count));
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
    std::int32_t count = 0;
    if (reader.Eof() || !reader.ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    RequireSlices(reader, count);
    std::vector<std::optional<std::u16string>> elements;
    elements.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        elements.push_back(ReadStringElement(reader));
    }
    value = std::move(elements);
}

void Deserializer::DeserializeRef(StringList& value, Reader& reader) {
    EnsureInitialized();
    if (!value) {
        Deserialize(value, reader);
        return;
    }
    std::int32_t count = 0;
    if (reader.Eof() || !reader.ReadCollectionHeader(count)) {
        value.reset();
        return;
    }
    RequireSlices(reader, count);
    auto& list = *value;
    const auto total = static_cast<std::size_t>(count);
    const std::size_t kept = std::min(total, list.size());
    for (std::size_t i = 0; i < kept; ++i) {
        list[i] = ReadStringElement(reader);
    }
    if (total < list.size()) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(total), list.end());
    }
    for (std::size_t i = kept; i < total; ++i) {
        list.push_back(ReadStringElement(reader));
    }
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
    PellixTypeMetadata::RegisterDeserializer<String>(-1, deserialize, deserializeRef, deserialize, deserializeRef, false);
}

ZELTRA_RUNTIME_INITIALIZE(BeforeSceneLoad, Deserializer::InitRuntime);

} // namespace Kelvane::Core::PellixGen
