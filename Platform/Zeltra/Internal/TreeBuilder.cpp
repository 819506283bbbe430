#include "Platform/Zeltra/Internal/TreeBuilder.h"

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Objects/ComponentData.h"
#include "Platform/Zeltra/Objects/ComponentRegistry.h"
#include "Platform/Zeltra/Internal/DestroyQueue.h"
#include "Platform/Zeltra/Internal/SceneBuild.h"
#include "Platform/Zeltra/Internal/SceneState.h"

namespace Zeltra {

namespace {

// An object path or a name from the data as an error message shows it: the last 120 bytes of a longer one.
std::string Shown(const std::string& text) { return Kelvane::ShownInMessage(text, 0, 120); }

[[noreturn]] void Malformed(std::string_view source, const std::string& where, const std::string& what) {
    throw Kelvane::InvalidOperationException("Malformed object data in '" + Shown(std::string(source)) + "' at " +
                                             Shown(where) + ": " + what + ".");
}

// A root is depth 1, so a tree of exactly MaxDepth levels passes and one level more raises.
void CheckDepth(int depth, std::string_view source, const std::string& where) {
    if (depth > TreeBuilder::MaxDepth)
        Malformed(source, where, "objects nest deeper than " + std::to_string(TreeBuilder::MaxDepth) + " levels");
}

// Walks the tree parent first and raises at the first mismatch. `where` is the parent's path, and
// each level adds "/name": for a root "Menu" with a child "Title", a bad "scale" on the child is
// reported at "/Menu/Title". An optional field may be missing but not null, since null has none of
// the accepted types.
void Validate(const nlohmann::json& object, std::string_view source, const std::string& where, int depth = 1) {
    CheckDepth(depth, source, where);
    if (!object.is_object()) Malformed(source, where, "an object must be a JSON object");
    const auto name = object.find("name");
    if (name == object.end() || !name->is_string()) Malformed(source, where, "\"name\" must be a string");
    // The object's own name is known only from here on; the errors above can give just the
    // parent's path.
    const std::string here = where + "/" + name->get<std::string>();
    if (const auto active = object.find("active"); active != object.end() && !active->is_boolean())
        Malformed(source, here, "\"active\" must be true or false");
    if (const auto scale = object.find("scale"); scale != object.end()) {
        // The size is tested before the elements, because indexing a const JSON array past its end
        // is undefined.
        if (!scale->is_array() || scale->size() != 3 || !(*scale)[0].is_number() || !(*scale)[1].is_number() ||
            !(*scale)[2].is_number())
            Malformed(source, here, "\"scale\" must be an array of three numbers");
    }
    if (const auto components = object.find("components"); components != object.end()) {
        if (!components->is_array()) Malformed(source, here, "\"components\" must be an array");
        for (const auto& component : *components) {
            if (!component.is_object()) Malformed(source, here, "a component must be a JSON object");
            // Only the shape is checked: an unregistered type passes here and raises in
            // BuildObject.
            const auto type = component.find("type");
            if (type == component.end() || !type->is_string() || type->get<std::string>().empty())
                Malformed(source, here, "a component needs a \"type\" string");
        }
    }
    if (const auto children = object.find("children"); children != object.end()) {
        if (!children->is_array()) Malformed(source, here, "\"children\" must be an array");
        for (const auto& child : *children) Validate(child, source, here, depth + 1);
    }
}

// One component waiting for the second pass. `data` points into the caller's JSON, which must
// therefore outlive Configure; `kind` points into the registry's map, whose entries keep their
// address when further kinds are added.
struct PendingConfigure {
    Handle<Component> component;
    const nlohmann::json* data;
    Handle<GameObject> owner;
    std::string where;
    const ComponentRegistry::Kind* kind;
};

class Builder {
public:
    Builder(const Scene& scene, std::string_view source) : _scene(scene), _source(Shown(std::string(source))) {}

    // An empty `where` marks a top-level call, whose object is recorded as a root even when it
    // goes under `parent`.
    Handle<GameObject> BuildObject(const nlohmann::json& data, const Handle<GameObject>& parent,
                                   const std::string& where, int depth = 1) {
        CheckDepth(depth, _source, where);  // also for trees that did not come through Validate
        const auto name = data.at("name").get<std::string>();
        const auto object = parent ? GameObject::Create(name, parent) : _scene.CreateGameObject(name);
        // Recorded before the components and children, which may throw, so that Build can find and
        // destroy an unfinished tree.
        if (where.empty()) _roots.push_back(object);
        // Paths here have no leading slash, unlike those in Validate: "Menu", then "Menu/Title".
        const std::string here = where.empty() ? name : where + "/" + name;
        // Activates nothing yet: GameObject holds activation back while a SceneBuild is in
        // progress.
        object->SetActive(data.value("active", true));
        if (const auto scale = data.find("scale"); scale != data.end())
            object->SetLocalScale({(*scale)[0].get<float>(), (*scale)[1].get<float>(), (*scale)[2].get<float>()});
        if (const auto components = data.find("components"); components != data.end()) {
            for (const auto& component : *components) {
                const auto type = component.at("type").get<std::string>();
                const auto* kind = ComponentRegistry::Find(type);
                if (kind == nullptr)
                    throw Kelvane::InvalidOperationException(
                        "'" + _source + "': the component type '" + Shown(type) + "' on '" + Shown(here) +
                        "' is not registered; register it with ComponentRegistry::Register.");
                // Queued in creation order, which Configure keeps: an object's components as the
                // data lists them, then those of its children.
                _configure.push_back({kind->create(*object), &component, object, here, kind});
            }
        }
        if (const auto children = data.find("children"); children != data.end()) {
            for (const auto& child : *children) BuildObject(child, object, here, depth + 1);
        }
        return object;
    }

    void Configure(const Handle<GameObject>& templateRoot) {
        for (const auto& pending : _configure) {
            if (!pending.kind->configure || !pending.component) continue;
            const ComponentData data(*pending.data, pending.owner, templateRoot, _scene);
            try {
                pending.kind->configure(*pending.component, data);
            } catch (const std::exception& error) {
                throw Kelvane::InvalidOperationException(
                    "'" + _source + "': the component '" + Shown(pending.data->at("type").get<std::string>()) +
                    "' on '" + Shown(pending.where) + "' rejected its data: " + Kelvane::MessageOf(error));
            }
        }
    }

    // The top-level objects of this build, in order, including one whose build failed half-way.
    const std::vector<Handle<GameObject>>& roots() const noexcept { return _roots; }

private:
    Scene _scene;
    std::string _source;  // as messages show it
    std::vector<PendingConfigure> _configure;
    std::vector<Handle<GameObject>> _roots;
};

}  // namespace

void TreeBuilder::ValidateObject(const nlohmann::json& object, std::string_view source) {
    Validate(object, source, "");
}

void TreeBuilder::ValidateScene(const nlohmann::json& scene, std::string_view source) {
    if (!scene.is_object()) Malformed(source, "the top", "scene data must be a JSON object");
    const auto objects = scene.find("objects");
    if (objects == scene.end() || !objects->is_array()) Malformed(source, "the top", "\"objects\" must be an array");
    for (const auto& object : *objects) Validate(object, source, "");
}

std::vector<Handle<GameObject>> TreeBuilder::Build(const std::vector<const nlohmann::json*>& objects,
                                                   const Scene& scene, const Handle<GameObject>& parent,
                                                   bool templateRoot, std::string_view source) {
    // No target scene is given, as BuildObject places its objects explicitly through `scene` or
    // `parent`.
    SceneBuild building(nullptr);
    Builder builder(scene, source);
    try {
        for (const auto* object : objects) builder.BuildObject(*object, parent, "");
        // An empty input has no root to take, so the handle stays unassigned.
        builder.Configure(templateRoot && !builder.roots().empty() ? builder.roots().front() : Handle<GameObject>());
    } catch (...) {
        // The roots are enough, since a game object takes its components and children with it.
        for (const auto& object : builder.roots()) Object::DestroyImmediate(object);
        throw;
    }
    // Creation handlers may run only now, when every component has been configured; inside an
    // outer build they wait for that one.
    building.Finish();
    return builder.roots();
}

}  // namespace Zeltra
