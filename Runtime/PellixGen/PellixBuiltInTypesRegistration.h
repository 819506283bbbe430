#pragma once
// Registers the serializer and deserializer pairs of the built-in collection types of the launcher's module:
// the byte array, the array of boxed values, the list of strings and the lists and maps of primitives
// (PrimitiveCollections.h; type id -1, no base type). Once, under
// _lock; the engine calls InitRuntime before the first scene loads.

#include <atomic>
#include <mutex>

namespace Kelvane::Core::PellixGen {

class PellixBuiltInTypesRegistration {
public:
    PellixBuiltInTypesRegistration() = delete;

    static void Init();
    static void InitRuntime();

private:
    static inline std::atomic<bool> _initialized{false};
    static inline std::mutex _lock;
};

}  // namespace Kelvane::Core::PellixGen
