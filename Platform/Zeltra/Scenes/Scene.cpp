/*
 * Implements the scene value as a thin view of shared state, so an object created through one copy
 * shows in the others. Without a state, queries give empty results, while creating an object
 * throws unless the scene is loaded.
 */
#include "Platform/Zeltra/Scenes/Scene.h"

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Internal/SceneState.h"
#include "Platform/Zeltra/Scenes/Prefab.h"

namespace Zeltra {

namespace {
// name() and path() return references, so an invalid scene needs a string that outlives the call.
const std::string Empty;
}

const std::string& Scene::name() const noexcept { return _state ? _state->name : Empty; }

const std::string& Scene::path() const noexcept { return _state ? _state->path : Empty; }

bool Scene::isLoaded() const noexcept { return _state && _state->loaded; }

std::uint64_t Scene::handle() const noexcept { return _state ? _state->handle : 0; }

std::vector<Handle<GameObject>> Scene::GetRootGameObjects() const {
    if (!_state) return {};
    return {_state->roots.begin(), _state->roots.end()};
}

std::size_t Scene::rootCount() const noexcept { return _state ? _state->roots.size() : 0; }

Handle<GameObject> Scene::CreateGameObject(std::string name) const {
    if (!isLoaded())
        throw Kelvane::InvalidOperationException("Cannot create '" + name + "' in a scene that is not loaded.");
    auto object = std::make_shared<GameObject>(std::move(name));
    object->_scene = _state;
    _state->roots.push_back(object);
    return Handle<GameObject>(object);
}

Handle<GameObject> Scene::Find(std::string_view path) const {
    if (!_state) return {};
    // For "Canvas/Start", slash is 6, first is "Canvas" and the root searches for "Start". Without
    // a slash, substr takes the whole path.
    const auto slash = path.find('/');
    const auto first = path.substr(0, slash);
    if (first.empty()) return {};
    for (const auto& root : _state->roots) {
        if (root->name() != first || root->IsDestroyed()) continue;
        if (slash == std::string_view::npos) return Handle<GameObject>(root);
        // The first live root of that name decides; later roots with the same name are not tried.
        return root->Find(path.substr(slash + 1));
    }
    return {};
}

Handle<GameObject> Scene::Instantiate(const Prefab& prefab) const { return prefab.InstantiateIn(*this); }

}  // namespace Zeltra
