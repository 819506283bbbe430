#pragma once
// A scene-object template: the data of one game object tree (docs/DataFormats.md), cloned into scenes.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Zeltra/Objects/Handle.h"
#include "Platform/Zeltra/Objects/Object.h"

namespace Zeltra {

class GameObject;
class Scene;

class Prefab : public Object {
public:
    // Parses template data. Raises InvalidOperationException naming `source` (a file, a resource path) when the
    // text is not JSON or does not have the shape of a game object tree.
    static std::shared_ptr<Prefab> FromJson(std::string_view json, std::string_view source);
    static std::shared_ptr<Prefab> FromData(nlohmann::json root, std::string_view source);

    Prefab(nlohmann::json root, std::string name);

    // Clones the tree into the active scene at top level, or as the last child of `parent`. The clone keeps the
    // root's name; components are created through the ComponentRegistry, configured from their data, and the
    // creation handlers of the whole clone run after it has been built. Raises InvalidOperationException for a
    // component type that is not registered or data a component rejects; nothing of the clone is left then.
    Handle<GameObject> Instantiate() const;
    Handle<GameObject> Instantiate(const Handle<GameObject>& parent) const;
    Handle<GameObject> InstantiateIn(const Scene& scene) const;

    const nlohmann::json& data() const noexcept { return _root; }

private:
    nlohmann::json _root;
};

}  // namespace Zeltra
