#pragma once
// A boxed value: a value of any type handled through its run-time type; null allowed. Copies share the boxed
// value (like a reference). Box by construction, unbox with Is/As:
//
//   Boxed a = std::make_shared<Dog>();       // run-time type Dog, also when boxed from a std::shared_ptr<Animal>
//   Boxed b = std::int32_t{5};               // run-time type std::int32_t
//   Boxed c = std::optional<std::u16string>{};  // an absent optional or a null pointer boxes as null
//   if (a.Is<std::shared_ptr<Animal>>()) { auto animal = a.As<std::shared_ptr<Animal>>(); }
//
// A class object boxed from std::shared_ptr<S> is an instance of its run-time class, of S and of S's bases.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Pellix.Core/Internal/TypeTraits.h"
#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/Type.h"

namespace Pellix::Core {

class Boxed {
public:
    Boxed() noexcept = default;
    Boxed(std::nullptr_t) noexcept {}

    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Boxed> && !std::same_as<std::remove_cvref_t<T>, std::nullptr_t>)
        Boxed(T&& value) {  // NOLINT: boxing is meant to be implicit
        using V = std::remove_cvref_t<T>;
        if constexpr (Internal::IsSharedObject<V>) {
            using S = typename Internal::SharedObjectTraits<V>::Class;
            if (value) {
                _runtimeType = Type::OfValue(value);
                _mostDerived = MostDerived(value.get(), _runtimeType == Type::Of<S>());
                _value = std::const_pointer_cast<std::remove_cv_t<S>>(std::forward<T>(value));
                _ops = &ObjectOps<std::remove_cv_t<S>>;
            }
        } else {
            if constexpr (Internal::IsOptional<V>) {
                if (!value) {
                    return;
                }
            }
            _runtimeType = Type::Of<V>();
            _value = std::make_shared<V>(std::forward<T>(value));
            _ops = &ValueOps<V>;
        }
    }

    bool IsNull() const noexcept { return _value == nullptr; }
    explicit operator bool() const noexcept { return _value != nullptr; }

    // The run-time type; no type for null.
    Type GetType() const noexcept { return _value ? _runtimeType : Type(); }

    // Whether the boxed value is an instance of T (never for null).
    template <class T>
    bool Is() const {
        return Visit<T>([](const T&) {});
    }

    // The boxed value as a T; the default of T for null; InvalidCastError when it is not a T.
    template <class T>
    T As() const {
        if (!_value) {
            return T{};
        }
        std::optional<T> result;
        if (!Visit<T>([&](const T& value) { result.emplace(value); })) {
            throw InvalidCastError("Cannot cast " + GetType().FullName() + " to " + Type::Of<T>().FullName());
        }
        return std::move(*result);
    }

    // Calls f with the boxed value as a const T& (no copy of a value type) and returns true when it is a T.
    template <class T, class F>
    bool Visit(F&& f) const {
        return VisitAs<T, false>(std::forward<F>(f));
    }

    // Same boxed value (identity): the same object, or the same boxing of a value.
    friend bool operator==(const Boxed& left, const Boxed& right) noexcept { return left._value == right._value; }

private:
    template <class T>
    friend class CachedSerializer;

    // Visit for a serializer: a class object comes as a pointer that does not share its ownership (no
    // reference count traffic); the box holds the object for the call, and the serializer must not keep it.
    template <class T, class F>
    bool VisitLent(F&& f) const {
        return VisitAs<T, true>(std::forward<F>(f));
    }

    template <class T, bool Lent, class F>
    bool VisitAs(F&& f) const {
        if constexpr (Internal::IsSharedObject<T>) {
            using C = typename Internal::SharedObjectTraits<T>::Class;
            C* object = ObjectAs<C>();
            if (object == nullptr) {
                return false;
            }
            if constexpr (Lent) {
                std::forward<F>(f)(std::shared_ptr<C>(std::shared_ptr<void>(), object));
            } else {
                std::forward<F>(f)(std::shared_ptr<C>(_value, object));
            }
            return true;
        } else {
            if (!_value || _ops->IsObject || !(_ops->StaticType() == Type::Of<T>())) {
                return false;
            }
            std::forward<F>(f)(*static_cast<const T*>(_value.get()));
            return true;
        }
    }

    // The boxed class object as a C, null when there is none or it is no C.
    template <class C>
    C* ObjectAs() const {
        if (!_value || !_ops->IsObject) {
            return nullptr;
        }
        if (_runtimeType == Type::Of<C>()) {  // the serializers' case: unboxing as the run-time class
            return static_cast<C*>(_mostDerived);
        }
        if (_ops->StaticType() == Type::Of<C>()) {
            return static_cast<C*>(_value.get());
        }
        try {
            _ops->ThrowStaticPointer(_value.get());
        } catch (C* base) {
            return base;
        } catch (...) {
        }
        return nullptr;
    }

    // The complete object of a class object boxed as an S (known to be the complete one when exact).
    template <class S>
    static void* MostDerived(S* object, bool exact) noexcept {
        using U = std::remove_cv_t<S>;
        U* plain = const_cast<U*>(object);
        if constexpr (std::is_polymorphic_v<U>) {
            return exact ? static_cast<void*>(plain) : dynamic_cast<void*>(plain);
        } else {
            return static_cast<void*>(plain);
        }
    }

    // What the box knows of the static type it was made from: a value type V, or the class S of a
    // std::shared_ptr<S>. _value points at the V, or at the object as an S.
    struct Ops {
        bool IsObject;
        Type (*StaticType)();
        // Class objects: a throw of the S* (to match a base class of S).
        void (*ThrowStaticPointer)(void* value);
    };

    template <class V>
    static constexpr Ops ValueOps{false, &Type::Of<V>, nullptr};

    template <class S>
    static constexpr Ops ObjectOps{true, &Type::Of<S>, [](void* value) { throw static_cast<S*>(value); }};

    // The box owns the value through _value; copies share it. Boxing a class object allocates nothing.
    std::shared_ptr<void> _value;
    const Ops* _ops = nullptr;
    Type _runtimeType;
    // A class object's complete object, found once when it is boxed.
    void* _mostDerived = nullptr;
};

}  // namespace Pellix::Core
