#pragma once
// How C++ types play the roles of the serializer's type model. A class object is held by std::shared_ptr<C>
// (null is absent); its type identity is C. Every other type is a value type. A type can have subtypes only when
// it is a shared_ptr to a polymorphic class that is not final.

#include <memory>
#include <optional>
#include <type_traits>

namespace Pellix::Core::Internal {

template <class T>
struct SharedObjectTraits {
    static constexpr bool IsObject = false;
    using Identity = T;
};

template <class C>
struct SharedObjectTraits<std::shared_ptr<C>> {
    static constexpr bool IsObject = true;
    using Class = C;
    using Identity = C;
};

template <class T>
inline constexpr bool IsOptional = false;
template <class T>
inline constexpr bool IsOptional<std::optional<T>> = true;

// T is std::shared_ptr<C> for some class C.
template <class T>
inline constexpr bool IsSharedObject = SharedObjectTraits<T>::IsObject;

// The C++ type whose std::type_info identifies T: C for std::shared_ptr<C>, T itself otherwise.
template <class T>
using TypeIdentity = typename SharedObjectTraits<T>::Identity;

template <class T>
consteval bool ComputeIsSealed() {
    if constexpr (IsSharedObject<T>) {
        using C = typename SharedObjectTraits<T>::Class;
        return !std::is_polymorphic_v<C> || std::is_final_v<C>;
    } else {
        return true;
    }
}

// T cannot have subtypes: a value type, a final class, or a class without virtual functions.
template <class T>
inline constexpr bool IsSealed = ComputeIsSealed<T>();

template <class T>
inline constexpr bool IsValueType = !IsSharedObject<T>;

// T is not copied as raw bytes by the language: it owns or refers to other memory.
template <class T>
inline constexpr bool IsReferenceOrContainsReferences = !std::is_trivially_copyable_v<T>;

// A callable together with the dispatcher that stored it, so that a Writer's or Reader's one-entry cache (held
// without its type) can tell whether an entry belongs to the dispatcher reading it. Entries are immutable and
// live for the rest of the process.
struct DispatchEntryBase {
    const void* Owner;
};

template <class Fn>
struct DispatchEntry final : DispatchEntryBase {
    DispatchEntry(const void* owner, Fn callable) : DispatchEntryBase{owner}, Callable(std::move(callable)) {}
    Fn Callable;
};

// A distinct address per tag type.
template <class Tag>
inline constexpr char OwnerTag = 0;

}  // namespace Pellix::Core::Internal
