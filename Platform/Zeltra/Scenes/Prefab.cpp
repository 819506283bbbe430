/*
 * Turns template text or parsed data into a reusable object tree and clones that tree into scenes.
 * Both factories end in FromData, which validates the tree before a Prefab is made; the
 * constructor itself checks nothing. Cloning passes a pointer to the stored data to
 * TreeBuilder::Build, so one Prefab can be cloned repeatedly. Build takes a list of trees, hence
 * the one-element list going in and front() coming out.
 */
#include "Platform/Zeltra/Scenes/Prefab.h"

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Internal/SceneBuild.h"
#include "Platform/Zeltra/Internal/TreeBuilder.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"

namespace Zeltra {

std::shared_ptr<Prefab> Prefab::FromJson(std::string_view json, std::string_view source) {
    nlohmann::json root;
    try {
        root = BoundedJson::Parse(json, source, BoundedJson::ObjectTreeDepth);
    } catch (const BoundedJson::ParseError& error) {
        throw Kelvane::InvalidOperationException("Template '" + std::string(source) + "' " + error.Reason() + ".");
    }
    return FromData(std::move(root), source);
}

std::shared_ptr<Prefab> Prefab::FromData(nlohmann::json root, std::string_view source) {
    TreeBuilder::ValidateObject(root, source);
    // The name is copied out in its own statement because root is moved in the next one, and the
    // evaluation order of call arguments is not fixed.
    auto name = root.at("name").get<std::string>();
    return std::make_shared<Prefab>(std::move(root), std::move(name));
}

Prefab::Prefab(nlohmann::json root, std::string name) : Object(std::move(name)), _root(std::move(root)) {}

Handle<GameObject> Prefab::Instantiate() const {
    // While a scene is being built, clones without a parent belong to it (an additive load's scene is not active).
    if (auto building = SceneBuild::TargetScene()) return InstantiateIn(Scene(std::move(building)));
    return InstantiateIn(SceneManager::GetActiveScene());
}

Handle<GameObject> Prefab::Instantiate(const Handle<GameObject>& parent) const {
    if (!parent.IsAssigned()) return Instantiate();
    // Unassigned handles have already taken the top-level path, so a false handle here once had an
    // object that is now gone.
    if (!parent) throw Kelvane::InvalidOperationException("Cannot clone '" + name() + "' under a destroyed parent.");
    const auto built = TreeBuilder::Build({&_root}, parent->scene(), parent, true, name());
    return built.front();
}

Handle<GameObject> Prefab::InstantiateIn(const Scene& scene) const {
    if (!scene.isLoaded())
        throw Kelvane::InvalidOperationException("Cannot clone '" + name() + "' into a scene that is not loaded.");
    const auto built = TreeBuilder::Build({&_root}, scene, {}, true, name());
    return built.front();
}

}  // namespace Zeltra
