#pragma once
// Type handles and type descriptors. A TypeHandle is a pointer-sized integer that identifies one type for the life
// of the process; the handle taken from a static type and the one taken from a value's run-time type (through
// RTTI) are equal. A Type is the run-time descriptor behind it: the handle, the full name and the name of the
// module that defines the type (set by the module's generated registration code; empty when never set).
//
// Types compare by std::type_info equality, so copies of the same type's type_info in different shared objects
// still give one handle (that of the first copy seen).

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "Pellix.Core/Internal/TypeTraits.h"

namespace Pellix::Core {

using TypeHandle = std::intptr_t;

class Type {
public:
    // No type.
    constexpr Type() noexcept = default;
    explicit Type(const std::type_info& info);

    // The descriptor of T; for std::shared_ptr<C>, that of C.
    template <class T>
    static Type Of() {
        static const Type type(typeid(Internal::TypeIdentity<T>));
        return type;
    }

    // The run-time type of a value: the dynamic type of the object for a non-null pointer to a polymorphic class,
    // the static type otherwise.
    template <class T>
    static Type OfValue(const T& value) {
        using C = Internal::TypeIdentity<T>;
        if constexpr (Internal::IsSharedObject<T> && std::is_polymorphic_v<C> && !std::is_final_v<C>) {
            if (value) {
                const std::type_info& dynamic = typeid(*value);
                return &dynamic == &typeid(C) ? Of<T>() : Type(dynamic);
            }
        }
        return Of<T>();
    }

    bool IsNone() const noexcept { return _info == nullptr; }
    explicit operator bool() const noexcept { return _info != nullptr; }

    // 0 for no type.
    TypeHandle Handle() const noexcept { return reinterpret_cast<TypeHandle>(_info); }
    // Requires a type.
    const std::type_info& Info() const noexcept { return *_info; }

    // The name set with SetFullName, else the demangled C++ name ("" for no type).
    std::string FullName() const;
    // The module that defines the type, "" when none was set.
    std::string ModuleName() const;

    static void SetFullName(Type type, std::string fullName);
    static void SetModuleName(Type type, std::string moduleName);

    friend bool operator==(Type left, Type right) noexcept { return left._info == right._info; }

private:
    const std::type_info* _info = nullptr;
};

}  // namespace Pellix::Core
