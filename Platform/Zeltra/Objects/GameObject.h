#pragma once
// A game object: a named node of a scene with an active flag, a parent, children, a local scale and components.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Zeltra/Objects/Component.h"
#include "Platform/Zeltra/Objects/Handle.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Scenes/Scene.h"
#include "Platform/Zeltra/Objects/Vector3.h"

namespace Zeltra {

class GameObject final : public Object {
public:
    // Use Create(): a game object lives in a scene.
    explicit GameObject(std::string name);

    // A new, active game object at top level of the active scene, or as the last child of `parent`.
    static Handle<GameObject> Create(std::string name);
    static Handle<GameObject> Create(std::string name, const Handle<GameObject>& parent);

    void SetActive(bool active);
    bool ActiveSelf() const noexcept { return _activeSelf; }
    // Active itself and all its ancestors active.
    bool ActiveInHierarchy() const noexcept;

    Handle<GameObject> Parent() const;
    std::vector<Handle<GameObject>> Children() const;
    std::size_t ChildCount() const noexcept { return _children.size(); }
    // Raises ArgumentOutOfRangeException for an index not below ChildCount().
    Handle<GameObject> GetChild(std::size_t index) const;
    // Makes this object the last child of `parent`; an unassigned parent moves it to top level of its scene.
    // Raises InvalidOperationException for a destroyed parent or one that is this object or a descendant of it.
    void SetParent(const Handle<GameObject>& parent);

    Vector3 LocalScale() const noexcept { return _localScale; }
    void SetLocalScale(Vector3 scale) noexcept { _localScale = scale; }

    // The scene the object belongs to (the survivors' scene once marked DontDestroyOnLoad).
    Scene scene() const;

    // Adds a new component constructed from `args`. Its Awake (a ScriptComponent) runs at once when the object
    // is live and active in hierarchy, after the build while a scene or template is being built.
    template <class T, class... Args>
    Handle<T> AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent<T>: T must be a Component");
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        Attach(component);
        return Handle<T>(component);
    }
    // The first live component of type T or derived; unassigned if none.
    template <class T>
    Handle<T> GetComponent() const {
        for (const auto& component : _components) {
            if (auto typed = std::dynamic_pointer_cast<T>(component); typed && !typed->IsDestroyed())
                return Handle<T>(typed);
        }
        return {};
    }
    template <class T>
    std::vector<Handle<T>> GetComponents() const {
        std::vector<Handle<T>> found;
        for (const auto& component : _components) {
            if (auto typed = std::dynamic_pointer_cast<T>(component); typed && !typed->IsDestroyed())
                found.emplace_back(typed);
        }
        return found;
    }
    // The first T on this object or a descendant (depth-first); inactive objects count only with includeInactive.
    template <class T>
    Handle<T> GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) return {};
        if (auto own = GetComponent<T>()) return own;
        for (const auto& child : _children) {
            if (auto found = child->GetComponentInChildren<T>(includeInactive)) return found;
        }
        return {};
    }
    std::size_t ComponentCount() const noexcept { return _components.size(); }

    // The descendant at a slash-separated path of child names relative to this object ("Buttons/Ok/Text"), the
    // first child of each name; inactive descendants are found too. Unassigned if there is none. An empty path
    // or empty segments never match.
    Handle<GameObject> Find(std::string_view relativePath) const;

    // Moves the object's top-level ancestor (and so the object) to the survivors' scene: it is kept when a scene
    // is loaded in single mode.
    static void DontDestroyOnLoad(const Handle<GameObject>& object);
    template <class T>
    requires std::is_base_of_v<Component, T>
    static void DontDestroyOnLoad(const Handle<T>& component) {
        if (component) DontDestroyOnLoad(component->GetGameObject());
    }

protected:
    void DestroyNow() override;

private:
    friend class Component;
    friend class Scene;
    friend class SceneBuild;

    void Attach(const std::shared_ptr<Component>& component);
    void Detach(const Component& component);
    // Runs the pending activations (Awake) of this subtree when it is live and active in hierarchy.
    void ActivateComponents();
    static void Activate(Component& component);
    void SetSceneRecursive(const std::shared_ptr<SceneState>& scene);
    std::shared_ptr<GameObject> Self();
    // The scene being built, else the active scene.
    static std::shared_ptr<SceneState> SceneForNewObject();
    // True when this object is `other` or one of its descendants.
    bool IsOrDescendsFrom(const GameObject& other) const;

    std::vector<std::shared_ptr<Component>> _components;
    std::vector<std::shared_ptr<GameObject>> _children;
    std::weak_ptr<GameObject> _parent;
    std::weak_ptr<SceneState> _scene;
    Vector3 _localScale = Vector3::one();
    bool _activeSelf = true;
};

}  // namespace Zeltra
