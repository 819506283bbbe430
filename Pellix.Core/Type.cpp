#include "Pellix.Core/Type.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace Pellix::Core {

namespace {

// An empty member means that this name was not set.
struct TypeNames {
    std::string FullName;
    std::string ModuleName;
};

// Canonical type_info per type. Lookups by type_info address go through a lock-free, append-only table; a miss
// takes the lock and resolves the address by type_info equality.
class TypeRegistry {
public:
    static TypeRegistry& Instance() {
        // Made on first use, so static initializers elsewhere can already create a Type; the
        // language makes this initialization thread-safe.
        static TypeRegistry& registry = *new TypeRegistry();  // never destroyed: used until the process ends
        return registry;
    }

    const std::type_info* Canonical(const std::type_info& info) {
        const auto hash = std::hash<const void*>{}(&info);
        for (std::size_t probe = 0; probe < MaxProbes; ++probe) {
            // The mask wraps the probe around the table: with hash 4095, probe 1 looks at slot 0.
            const Slot& slot = _slots[(hash + probe) & (SlotCount - 1)];
            // Pairs with the release store in CanonicalSlow: whoever sees the key also sees the
            // Canonical stored before it, so that load can be relaxed.
            const std::type_info* key = slot.Key.load(std::memory_order_acquire);
            if (key == &info) {
                return slot.Canonical.load(std::memory_order_relaxed);
            }
            // Slots are never emptied, so a free one ends the search. A key being added at this
            // moment may be missed, which only costs a trip through the lock.
            if (key == nullptr) {
                break;
            }
        }
        return CanonicalSlow(info, hash);
    }

    // Returns a copy, because the entry may change once the lock is released. It uses find, not
    // operator[], since holders of a shared lock must not insert.
    TypeNames Names(const std::type_info* canonical) {
        std::shared_lock lock(_namesLock);
        const auto found = _names.find(canonical);
        return found != _names.end() ? found->second : TypeNames{};
    }

    void SetFullName(const std::type_info* canonical, std::string fullName) {
        std::unique_lock lock(_namesLock);
        // Creates the entry when there is none and leaves the module name alone.
        _names[canonical].FullName = std::move(fullName);
    }

    void SetModuleName(const std::type_info* canonical, std::string moduleName) {
        std::unique_lock lock(_namesLock);
        _names[canonical].ModuleName = std::move(moduleName);
    }

private:
    // Must stay a power of two, as SlotCount - 1 is used as a bit mask.
    static constexpr std::size_t SlotCount = 4096;
    // An address whose 16 slots are all taken by others never enters the table; it still resolves
    // correctly, but through the lock each time.
    static constexpr std::size_t MaxProbes = 16;

    struct Slot {
        std::atomic<const std::type_info*> Key{nullptr};
        std::atomic<const std::type_info*> Canonical{nullptr};
    };

    const std::type_info* CanonicalSlow(const std::type_info& info, std::size_t hash) {
        std::lock_guard lock(_lock);
        // try_emplace keeps the first address seen for a type. If A and then B are copies of the
        // same type_info, both resolve to A, and the table gets the slots A to A and B to A.
        const std::type_info* canonical = _byType.try_emplace(std::type_index(info), &info).first->second;
        for (std::size_t probe = 0; probe < MaxProbes; ++probe) {
            Slot& slot = _slots[(hash + probe) & (SlotCount - 1)];
            const std::type_info* key = slot.Key.load(std::memory_order_relaxed);
            // Another thread may have added this address between the lock-free miss and taking the
            // lock.
            if (key == &info) {
                break;
            }
            if (key == nullptr) {
                // Canonical must be stored before Key: in the other order a lock-free reader could
                // match the key and return null.
                slot.Canonical.store(canonical, std::memory_order_relaxed);
                slot.Key.store(&info, std::memory_order_release);
                break;
            }
        }
        return canonical;
    }

    std::array<Slot, SlotCount> _slots{};
    std::mutex _lock;
    std::unordered_map<std::type_index, const std::type_info*> _byType;
    std::shared_mutex _namesLock;
    std::unordered_map<const std::type_info*, TypeNames> _names;
};

std::string Demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The library's inline ABI namespace is noise in messages.
    constexpr std::string_view abiNamespace = "__cxx11::";
    for (auto at = name.find(abiNamespace); at != std::string::npos; at = name.find(abiNamespace, at)) {
        name.erase(at, abiNamespace.size());
    }
    return name;
}

}  // namespace

Type::Type(const std::type_info& info) : _info(TypeRegistry::Instance().Canonical(info)) {}

std::string Type::FullName() const {
    if (_info == nullptr) {
        return {};
    }
    std::string name = TypeRegistry::Instance().Names(_info).FullName;
    // A name set to an empty string counts as not set. The demangled name is worked out again on
    // each call, not stored.
    return name.empty() ? Demangle(_info->name()) : name;
}

std::string Type::ModuleName() const {
    return _info == nullptr ? std::string() : TypeRegistry::Instance().Names(_info).ModuleName;
}

void Type::SetFullName(Type type, std::string fullName) {
    if (type._info != nullptr) {
        TypeRegistry::Instance().SetFullName(type._info, std::move(fullName));
    }
}

void Type::SetModuleName(Type type, std::string moduleName) {
    if (type._info != nullptr) {
        TypeRegistry::Instance().SetModuleName(type._info, std::move(moduleName));
    }
}

}  // namespace Pellix::Core
