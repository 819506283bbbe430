#pragma once
// A scene: a named set of top-level game objects. Scene is a small value referring to the scene's state; it
// stays valid (isLoaded() false) after the scene has been unloaded.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Zeltra/Objects/Handle.h"

namespace Zeltra {

class GameObject;
class Prefab;
struct SceneState;

class Scene {
public:
    Scene() = default;
    // Engine side: a scene value for a scene state.
    explicit Scene(std::shared_ptr<SceneState> state) : _state(std::move(state)) {}

    // Empty for an invalid scene.
    const std::string& name() const noexcept;
    // Where the scene came from: its registered name, or the location it was loaded from (a bundle scene).
    const std::string& path() const noexcept;
    bool IsValid() const noexcept { return _state != nullptr; }
    bool isLoaded() const noexcept;
    // A number unique per scene load in this process; 0 for an invalid scene.
    std::uint64_t handle() const noexcept;

    std::vector<Handle<GameObject>> GetRootGameObjects() const;
    std::size_t rootCount() const noexcept;

    // A new, active top-level game object of this scene. Raises InvalidOperationException when not loaded.
    Handle<GameObject> CreateGameObject(std::string name) const;
    // The object at a slash-separated path whose first segment names a top-level object ("Canvas/Start").
    Handle<GameObject> Find(std::string_view path) const;
    // Clones a template at top level of this scene.
    Handle<GameObject> Instantiate(const Prefab& prefab) const;

    friend bool operator==(const Scene& a, const Scene& b) noexcept { return a._state == b._state; }

private:
    friend class SceneManager;

    std::shared_ptr<SceneState> _state;
};

}  // namespace Zeltra
