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

class Boxed;

namespace Internal {
template <class T>
inline constexpr bool IsOptionalValue = false;
template <class T>
inline constexpr bool IsOptionalValue<std::optional<T>> = true;
} // namespace Internal

class Boxed {
public:
    Boxed() noexcept = default;
    Boxed(std::nullptr_t) noexcept {}

    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, Boxed> && !std::same_as<std::remove_cvref_t<T>, std::nullptr_t>)
    Boxed(T&& value) {  // NOLINT: boxing is meant to be implicit
        using V = std::remove_cvref_t<T>;
        if constexpr (Internal::IsSharedObject<V>) {
            if (value) {
                _holder = std::make_shared<const ObjectHolder<typename Internal::SharedObjectTraits<V>::Class>>(
                    std::forward<T>(value));
            }
        } else {
            if constexpr (Internal::IsOptionalValue<V>) {
                if (!value) {
                    return;
                }
            }
            _holder = std::make_shared<const ValueHolder<V>>(std::forward<T>(value));
        }
    }

    bool IsNull() const noexcept { return _holder == nullptr; }
    explicit operator bool() const noexcept { return _holder != nullptr; }

    // The run-time type; no type for null.
    Type GetType() const noexcept { return _holder ? _holder->RuntimeType : Type(); }

    // Whether the boxed value is an instance of T (never for null).
    template <class T>
    bool Is() const {
        return Visit<T>([](const T&) {});
    }

    // The boxed value as a T; the default of T for null; InvalidCastError when it is not a T.
    template <class T>
    T As() const {
        if (!_holder) {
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
        if (!_holder) {
            return false;
        }
        if constexpr (Internal::IsSharedObject<T>) {
            using C = typename Internal::SharedObjectTraits<T>::Class;
            if (!_holder->IsObject) {
                return false;
            }
            if (_holder->StaticType == Type::Of<C>()) {
                std::forward<F>(f)(*static_cast<const std::shared_ptr<C>*>(_holder->Storage()));
                return true;
            }
            C* object = nullptr;
            if (_holder->RuntimeType == Type::Of<C>()) {
                object = static_cast<C*>(_holder->MostDerived());
            } else {
                try {
                    _holder->ThrowStaticPointer();
                } catch (C* base) {
                    object = base;
                } catch (...) {
                }
            }
            if (object == nullptr) {
                return false;
            }
            std::forward<F>(f)(std::shared_ptr<C>(_holder->Owner(), object));
            return true;
        } else {
            if (_holder->IsObject || !(_holder->StaticType == Type::Of<T>())) {
                return false;
            }
            std::forward<F>(f)(*static_cast<const T*>(_holder->Storage()));
            return true;
        }
    }

    // Same boxed value (identity).
    friend bool operator==(const Boxed& left, const Boxed& right) noexcept { return left._holder == right._holder; }

private:
    struct Holder {
        Holder(Type runtimeType, Type staticType, bool isObject)
            : RuntimeType(runtimeType), StaticType(staticType), IsObject(isObject) {}
        virtual ~Holder() = default;
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;

        // The held T, or the held std::shared_ptr<S>.
        virtual const void* Storage() const noexcept = 0;
        // Class objects: the complete object, the shared owner and a throw of the S* (to match a base class).
        virtual void* MostDerived() const noexcept { return nullptr; }
        virtual std::shared_ptr<void> Owner() const noexcept { return nullptr; }
        virtual void ThrowStaticPointer() const {}

        Type RuntimeType;
        Type StaticType;
        bool IsObject;
    };

    template <class V>
    struct ValueHolder final : Holder {
        template <class U>
        explicit ValueHolder(U&& value) : Holder(Type::Of<V>(), Type::Of<V>(), false), Value(std::forward<U>(value)) {}
        const void* Storage() const noexcept override { return &Value; }
        V Value;
    };

    template <class S>
    struct ObjectHolder final : Holder {
        explicit ObjectHolder(std::shared_ptr<S> object)
            : Holder(Type::OfValue(object), Type::Of<S>(), true), Object(std::move(object)),
              Complete(CompleteObject(Object.get())) {}
        const void* Storage() const noexcept override { return &Object; }
        void* MostDerived() const noexcept override { return Complete; }
        std::shared_ptr<void> Owner() const noexcept override {
            return std::const_pointer_cast<std::remove_cv_t<S>>(Object);
        }
        void ThrowStaticPointer() const override { throw const_cast<std::remove_cv_t<S>*>(Object.get()); }

        static void* CompleteObject(S* object) noexcept {
            using Mutable = std::remove_cv_t<S>;
            if constexpr (std::is_polymorphic_v<S>) {
                return dynamic_cast<void*>(const_cast<Mutable*>(object));
            } else {
                return const_cast<Mutable*>(object);
            }
        }

        std::shared_ptr<S> Object;
        void* Complete;
    };

    std::shared_ptr<const Holder> _holder;
};

} // namespace Pellix::Core
