#pragma once
// Builds game object trees from template / scene data (docs/DataFormats.md).

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Objects/Handle.h"
#include "Platform/Zeltra/Scenes/Scene.h"

namespace Zeltra {

class TreeBuilder {
public:
    // Object levels of a tree (a root alone is one). The parsed text of a tree is limited to
    // BoundedJson::ObjectTreeDepth JSON levels, two per object level, so files meet that limit first.
    static constexpr int MaxDepth = BoundedJson::ObjectTreeDepth / 2;

    TreeBuilder() = delete;

    // Checks the shape of one object tree; raises InvalidOperationException naming `source` and the object, also
    // for a tree deeper than MaxDepth.
    static void ValidateObject(const nlohmann::json& object, std::string_view source);
    // Checks the shape of scene data {"objects": [...]}.
    static void ValidateScene(const nlohmann::json& scene, std::string_view source);

    // Builds `objects` at top level of `scene` (or under `parent` when assigned), creates and configures their
    // components. With `templateRoot`, component data paths are relative to the (single) built root; otherwise
    // they start with a top-level object name of the scene. On error nothing built is left and
    // InvalidOperationException names `source`, the object path and the component type.
    static std::vector<Handle<GameObject>> Build(const std::vector<const nlohmann::json*>& objects, const Scene& scene,
                                                 const Handle<GameObject>& parent, bool templateRoot,
                                                 std::string_view source);
};

}  // namespace Zeltra
