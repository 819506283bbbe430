#pragma once
// The data of one component being created from a template or scene, with lookups of the objects built with it.

#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Objects/Handle.h"

namespace Zeltra {

class ComponentData {
public:
    ComponentData(const nlohmann::json& data, Handle<GameObject> owner, Handle<GameObject> root, Scene scene)
        : _data(data), _owner(std::move(owner)), _root(std::move(root)), _scene(std::move(scene)) {}

    // The component's JSON object ("type" included).
    const nlohmann::json& json() const noexcept { return _data; }
    // The game object the component is created on.
    const Handle<GameObject>& gameObject() const noexcept { return _owner; }

    // A game object built with this one, by path: relative to the template's root for templates ("" is the root),
    // or whose first segment names a top-level object of the scene for scenes. Unassigned if none.
    Handle<GameObject> FindObject(std::string_view path) const;
    // The first component of type T on the object at `path`; unassigned if none.
    template <class T>
    Handle<T> FindComponent(std::string_view path) const {
        const auto object = FindObject(path);
        return object ? object->GetComponent<T>() : Handle<T>();
    }

    // The string / number / bool field `key`, or `fallback` when absent. Raises InvalidOperationException naming
    // the field when it is present with another JSON type.
    std::string String(std::string_view key, std::string_view fallback = "") const;
    double Number(std::string_view key, double fallback = 0.0) const;
    bool Bool(std::string_view key, bool fallback = false) const;

private:
    const nlohmann::json& _data;
    Handle<GameObject> _owner;
    Handle<GameObject> _root;
    Scene _scene;
};

}  // namespace Zeltra
