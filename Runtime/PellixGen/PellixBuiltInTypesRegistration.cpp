#include "Runtime/PellixGen/PellixBuiltInTypesRegistration.h"

#include "Pellix.Core/PellixTypeMetadata.h"
#include "Platform/Zeltra/Engine/RuntimeInitialize.h"
#include "Runtime/PellixGen/Deserializer.h"
#include "Runtime/PellixGen/PrimitiveCollections.h"
#include "Runtime/PellixGen/Serializer.h"

namespace Kelvane::Core::PellixGen {

namespace {

using Pellix::Core::PellixTypeMetadata;
using Pellix::Core::Reader;
using Pellix::Core::Type;
using Pellix::Core::Writer;

// One generated method serves as both plain and optimal callable.
template <class T>
void RegisterBuiltIn(const char* fullName) {
    Type::SetFullName(Type::Of<T>(), fullName);
    Type::SetModuleName(Type::Of<T>(), ModuleName);
    // A type passed here needs a matching overload in both Serializer and Deserializer, or the
    // casts do not compile.
    const auto serialize = static_cast<void (*)(const T&, Writer&)>(&Serializer::Serialize);
    PellixTypeMetadata::RegisterSerializer<T>(serialize, serialize, false);
    const auto deserialize = static_cast<void (*)(T&, Reader&)>(&Deserializer::Deserialize);
    const auto deserializeRef = static_cast<void (*)(T&, Reader&)>(&Deserializer::DeserializeRef);
    PellixTypeMetadata::RegisterDeserializer<T>(-1, deserialize, deserializeRef, deserialize, deserializeRef, false);
}

}  // namespace

void PellixBuiltInTypesRegistration::Init() {
    std::lock_guard lock(_lock);
    if (!_initialized.load(std::memory_order_relaxed)) {
        RegisterBuiltIn<ByteArray>("Kelvane::Core::PellixGen::ByteArray");
        RegisterBuiltIn<BoxedArray>("Kelvane::Core::PellixGen::BoxedArray");
        RegisterBuiltIn<StringList>("Kelvane::Core::PellixGen::StringList");
        // These types have their own templates instead of Serializer overloads, so RegisterBuiltIn
        // cannot take them.
        PrimitiveCollections::Register();
        // Set last: if a registration throws, the flag stays false and the next Init starts again
        // from the first type.
        _initialized.store(true, std::memory_order_release);
    }
}

void PellixBuiltInTypesRegistration::InitRuntime() { Init(); }

ZELTRA_RUNTIME_INITIALIZE(BeforeSceneLoad, PellixBuiltInTypesRegistration::InitRuntime);

}  // namespace Kelvane::Core::PellixGen
