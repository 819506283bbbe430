#pragma once
// Base of every engine object: a name and a liveness flag.
//
// Destroy() while the engine runs its frame loop (Application::isPlaying()) takes effect at the end of the
// current frame: the object stays alive until then. Outside the frame loop, and with DestroyImmediate(), it takes
// effect at once. Destroying a game object destroys its components and children; destroying a component removes
// it from its game object. Memory of destroyed objects is released only at the end of a frame (or when the engine
// is reset), so code running inside a member of an object that gets destroyed stays safe.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Zeltra/Objects/Handle.h"

namespace Zeltra {

class Component;
class GameObject;
class Prefab;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    explicit Object(std::string name) : _name(std::move(name)) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const noexcept { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    bool IsDestroyed() const noexcept { return _destroyed; }

    // Unassigned or already destroyed objects are ignored.
    template <class T>
    static void Destroy(const Handle<T>& object) {
        Destroy(std::static_pointer_cast<Object>(object.Lock()));
    }
    template <class T>
    static void DestroyImmediate(const Handle<T>& object) {
        DestroyImmediate(std::static_pointer_cast<Object>(object.Lock()));
    }
    static void Destroy(const std::shared_ptr<Object>& object);
    static void DestroyImmediate(const std::shared_ptr<Object>& object);

    // Clones a template into the active scene, at top level or under `parent`. See Prefab::Instantiate.
    static Handle<GameObject> Instantiate(const Prefab& prefab);
    static Handle<GameObject> Instantiate(const Prefab& prefab, const Handle<GameObject>& parent);

    // The first live component of type T (or derived) in the open scenes, survivors included, in scene order
    // and depth-first within a scene; unassigned if none. Inactive objects count only with includeInactive.
    template <class T>
    static Handle<T> FindObjectOfType(bool includeInactive = false) {
        const auto found = FindComponent([](Component& c) { return dynamic_cast<T*>(&c) != nullptr; }, includeInactive);
        return Handle<T>(std::dynamic_pointer_cast<T>(found));
    }

protected:
    // Detaches the object from what owns it and marks it (and what it owns) destroyed.
    virtual void DestroyNow() { _destroyed = true; }

private:
    friend class GameObject;
    friend class DestroyQueue;

    static std::shared_ptr<Component> FindComponent(const std::function<bool(Component&)>& match, bool includeInactive);

    std::string _name;
    bool _destroyed = false;
};

}  // namespace Zeltra
