#pragma once
// A non-owning reference to an engine object that knows when the object is destroyed.
//
// The engine owns its objects; a handle only observes them. IsAssigned() tells whether the handle refers to an
// object at all (even one destroyed since); IsAlive() / operator bool whether that object is still alive. Using
// a handle that is not alive through -> or * raises InvalidOperationException: it never touches freed memory.

#include <cstddef>
#include <memory>
#include <type_traits>

#include "Platform/Errors/Exceptions.h"

namespace Zeltra {

template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}  // NOLINT: a null handle reads as "none"
    explicit Handle(const std::shared_ptr<T>& object) : _object(object), _assigned(object != nullptr) {}
    // A handle to an engine object from a pointer to it, e.g. Handle<Bootstrap>(this).
    explicit Handle(T* object) {
        if (object == nullptr) return;
        _object = std::static_pointer_cast<T>(object->shared_from_this());
        _assigned = true;
    }
    template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>) Handle(const Handle<U>& other)
        : _object(other._object), _assigned(other._assigned) {}  // NOLINT: upcast

    bool IsAssigned() const noexcept { return _assigned; }
    bool IsAlive() const noexcept {
        const auto object = _object.lock();
        return object && !object->IsDestroyed();
    }
    explicit operator bool() const noexcept { return IsAlive(); }

    // The object while it is alive, nullptr otherwise.
    T* Get() const noexcept { return IsAlive() ? _object.lock().get() : nullptr; }
    std::shared_ptr<T> Lock() const noexcept { return IsAlive() ? _object.lock() : nullptr; }

    T* operator->() const { return &Require(); }
    T& operator*() const { return Require(); }

    // The same object as a U when it is one (checked at run time); unassigned otherwise.
    template <class U>
    Handle<U> As() const {
        return Handle<U>(std::dynamic_pointer_cast<U>(_object.lock()));
    }

    template <class U>
    bool operator==(const Handle<U>& other) const noexcept {
        if (_assigned != other._assigned) return false;
        return !_object.owner_before(other._object) && !other._object.owner_before(_object);
    }
    // Orders handles by object identity (for ordered containers).
    template <class U>
    bool operator<(const Handle<U>& other) const noexcept {
        return _object.owner_before(other._object);
    }

private:
    template <class U>
    friend class Handle;

    T& Require() const {
        const auto object = _object.lock();
        if (!_assigned)
            throw Kelvane::InvalidOperationException("The object reference is not set: the handle is unassigned.");
        if (!object || object->IsDestroyed())
            throw Kelvane::InvalidOperationException(
                "The object has been destroyed but you are still trying to access it. Check the handle before use.");
        return *object;
    }

    std::weak_ptr<T> _object;
    bool _assigned = false;
};

}  // namespace Zeltra
