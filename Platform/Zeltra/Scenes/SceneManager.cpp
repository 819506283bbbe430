#include "Platform/Zeltra/Scenes/SceneManager.h"

#include <algorithm>
#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Files/BoundedJson.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Internal/AsyncOperationState.h"
#include "Platform/Zeltra/Internal/DestroyQueue.h"
#include "Platform/Zeltra/Internal/SceneBuild.h"
#include "Platform/Zeltra/Internal/SceneState.h"
#include "Platform/Zeltra/Internal/TreeBuilder.h"
#include "Platform/Zeltra/Engine/Time.h"

namespace Zeltra {

namespace {

constexpr const char* SurvivorsName = "DontDestroyOnLoad";

// Parsed once and shared as const, so repeated loads of a registered scene neither parse nor copy
// the data.
struct SceneData {
    nlohmann::json data;
};
using SceneSource = std::variant<SceneManager::SceneBuilder, std::shared_ptr<const SceneData>>;

// The active scene is normally one of the open ones, but is null between a Close of it and the
// next EnsureActive. The survivors' scene is never in open.
struct Scenes {
    std::map<std::string, SceneSource, std::less<>> registered;
    std::vector<std::shared_ptr<SceneState>> open;
    std::shared_ptr<SceneState> active;
    std::shared_ptr<SceneState> survivors;
    std::vector<std::shared_ptr<AsyncOperation::State>> pending;
    // Starts at 1 because Scene::handle() returns 0 for an invalid scene.
    std::uint64_t nextHandle = 1;
};

// Only makes the state; the caller decides where it is stored, which is how the survivors' scene
// stays out of the open list.
std::shared_ptr<SceneState> NewScene(Scenes& scenes, std::string name, std::string path) {
    auto state = std::make_shared<SceneState>();
    state->name = std::move(name);
    state->path = std::move(path);
    state->handle = scenes.nextHandle++;
    return state;
}

Scenes& State() {
    static Scenes scenes;
    // Runs on every access, not just the first. Load therefore keeps its reference instead of
    // calling State() between closing the old scenes and adding the new one, where an unwanted
    // blank scene would be inserted.
    if (scenes.open.empty()) {
        scenes.open.push_back(NewScene(scenes, "", ""));
        scenes.active = scenes.open.front();
    }
    return scenes;
}

// Runs before anything is registered or closed, so malformed data leaves the registry and the open
// scenes as they were.
std::shared_ptr<const SceneData> ParseSceneData(std::string_view json, std::string_view source) {
    auto parsed = std::make_shared<SceneData>();
    try {
        parsed->data = BoundedJson::Parse(json, source, BoundedJson::ObjectTreeDepth);
    } catch (const BoundedJson::ParseError& error) {
        throw Kelvane::InvalidOperationException("Scene data '" + std::string(source) + "' " + error.Reason() + ".");
    }
    TreeBuilder::ValidateScene(parsed->data, source);
    return parsed;
}

void DestroyObjectsOf(SceneState& scene) {
    // A copy is walked so that changes to the root list during destruction do not disturb the
    // loop; it also keeps each root alive until the loop ends.
    const auto roots = scene.roots;
    for (const auto& root : roots) DestroyQueue::DestroyNow(*root);
    scene.roots.clear();
}

// Objects are destroyed while the scene still counts as loaded and open. The scene argument must
// not refer to an element of scenes.open, since the erase would change it underneath; callers pass
// a copy.
void Close(Scenes& scenes, const std::shared_ptr<SceneState>& scene) {
    DestroyObjectsOf(*scene);
    scene->loaded = false;
    std::erase(scenes.open, scene);
    if (scenes.active == scene) scenes.active = nullptr;
}

// With A, B and C open and B active, unloading B makes A active, as the earliest one still open.
// With nothing left, a blank scene is opened first.
void EnsureActive(Scenes& scenes) {
    if (scenes.open.empty()) scenes.open.push_back(NewScene(scenes, "", ""));
    if (!scenes.active) scenes.active = scenes.open.front();
}

// Gives both kinds of source one callable form. The result owns a copy of the builder or a share
// of the data, so a pending load still builds what was registered when it was requested, even if
// the name is replaced meanwhile.
std::function<void(Scene&)> BuilderOf(const SceneSource& source, const std::string& name) {
    if (const auto* build = std::get_if<SceneManager::SceneBuilder>(&source)) return *build;
    const auto data = std::get<std::shared_ptr<const SceneData>>(source);
    return [data, name](Scene& scene) {
        // These pointers reach into the shared data, which the captured data pointer keeps alive
        // during the build.
        std::vector<const nlohmann::json*> objects;
        for (const auto& object : data->data.at("objects")) objects.push_back(&object);
        TreeBuilder::Build(objects, scene, {}, false, name);
    };
}

// Opens a new scene (closing the others in single mode), builds it, then runs its creation handlers.
Scene Load(std::string name, std::string path, const std::function<void(Scene&)>& build, LoadSceneMode mode) {
    auto& scenes = State();
    if (mode == LoadSceneMode::Single) {
        // Close erases from scenes.open, so the loop needs its own list.
        const auto open = scenes.open;
        for (const auto& scene : open) Close(scenes, scene);
    }
    const auto state = NewScene(scenes, std::move(name), std::move(path));
    scenes.open.push_back(state);
    // Set before the build, so builder code that asks for the active scene gets the new one. An
    // additive load leaves the current active scene in place.
    if (mode == LoadSceneMode::Single) scenes.active = state;
    EnsureActive(scenes);
    Scene scene(state);
    try {
        // While this object lives, clones without a parent go to the new scene. Being local to the
        // try block, it is gone before the handler below closes that scene.
        SceneBuild building(state);
        if (build) build(scene);
        building.Finish();
    } catch (...) {
        // The previous scenes are not brought back: a failed single-mode load ends with one blank
        // active scene, a failed additive load with the scenes that were open before.
        Close(scenes, state);
        EnsureActive(scenes);
        throw;
    }
    return scene;
}

// The reference points into the registry, so callers pass it to BuilderOf at once, which copies
// what it needs.
const SceneSource& Registered(std::string_view name) {
    auto& scenes = State();
    const auto it = scenes.registered.find(name);
    if (it == scenes.registered.end())
        throw Kelvane::ArgumentException("Scene '" + std::string(name) +
                                             "' couldn't be loaded because it has not been registered; register it "
                                             "with SceneManager::RegisterScene or RegisterSceneData first.",
                                         "name");
    return it->second;
}

// `prepared`: all but the activation is done already (progress 0.9 from the start).
AsyncOperation StartPending(std::function<Scene()> activate, bool prepared = false) {
    auto state = std::make_shared<AsyncOperation::State>();
    state->activate = std::move(activate);
    state->prepared = prepared;
    if (prepared) state->progress = 0.9F;
    // UpdatePendingLoads compares this with the current frame to keep a load from completing in
    // the frame that requested it.
    state->startFrame = Time::frameCount();
    State().pending.push_back(state);
    return AsyncOperation(state);
}

void CollectComponents(const GameObject& object, bool includeInactive, const std::function<bool(Component&)>& match,
                       std::shared_ptr<Component>& found);

}  // namespace

void SceneManager::RegisterScene(std::string name, SceneBuilder build) {
    State().registered.insert_or_assign(std::move(name), SceneSource(std::move(build)));
}

void SceneManager::RegisterSceneData(std::string name, std::string_view json) {
    auto data = ParseSceneData(json, name);
    State().registered.insert_or_assign(std::move(name), SceneSource(std::move(data)));
}

bool SceneManager::IsSceneRegistered(std::string_view name) { return State().registered.contains(name); }

Scene SceneManager::GetActiveScene() { return Scene(ActiveSceneState()); }

void SceneManager::SetActiveScene(const Scene& scene) {
    auto& scenes = State();
    // An invalid scene, an unloaded one and the survivors' scene all fail this test, as none of
    // them is in the open list.
    if (std::find(scenes.open.begin(), scenes.open.end(), scene._state) == scenes.open.end())
        throw Kelvane::ArgumentException("Scene '" + scene.name() + "' is not open and cannot be made active.",
                                         "scene");
    scenes.active = scene._state;
}

std::vector<Scene> SceneManager::GetOpenScenes() {
    std::vector<Scene> open;
    for (const auto& state : State().open) open.push_back(Scene(state));
    return open;
}

std::size_t SceneManager::sceneCount() { return State().open.size(); }

Scene SceneManager::GetSceneByName(std::string_view name) {
    for (const auto& state : State().open) {
        if (state->name == name) return Scene(state);
    }
    return {};
}

Scene SceneManager::DontDestroyOnLoadScene() { return Scene(SurvivorsState()); }

Scene SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    const auto build = BuilderOf(Registered(name), std::string(name));
    return Load(std::string(name), std::string(name), build, mode);
}

Scene SceneManager::LoadSceneFromData(std::string name, std::string_view json, LoadSceneMode mode, std::string path) {
    // Must come before name is moved below. With name "Menu" and no path, both the scene's path
    // and the source named in errors are "Menu".
    if (path.empty()) path = name;
    const auto build = BuilderOf(SceneSource(ParseSceneData(json, path)), path);
    return Load(std::move(name), std::move(path), build, mode);
}

AsyncOperation SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
    // Looked up now, so an unregistered name throws to the caller instead of failing in a later
    // frame.
    auto build = BuilderOf(Registered(name), std::string(name));
    return StartPending(
        [build = std::move(build), name = std::string(name), mode] { return Load(name, name, build, mode); });
}

AsyncOperation SceneManager::LoadSceneFromDataAsync(std::string name, std::string_view json, LoadSceneMode mode,
                                                    std::string path) {
    if (path.empty()) path = name;
    auto build = BuilderOf(SceneSource(ParseSceneData(json, path)), path);
    // The data is parsed already: only the activation is left.
    return StartPending([build = std::move(build), name = std::move(name), path = std::move(path),
                         mode] { return Load(name, path, build, mode); },
                        /*prepared=*/true);
}

void SceneManager::UnloadScene(const Scene& scene) {
    auto& scenes = State();
    if (!scene._state || std::find(scenes.open.begin(), scenes.open.end(), scene._state) == scenes.open.end())
        throw Kelvane::ArgumentException("Scene '" + scene.name() + "' is not open and cannot be unloaded.", "scene");
    Close(scenes, scene._state);
    EnsureActive(scenes);
}

void SceneManager::UpdatePendingLoads() {
    auto& scenes = State();
    // Activation can start further loads and change the list, so a copy is walked; loads added
    // meanwhile wait for a later call.
    const auto pending = scenes.pending;
    const auto frame = Time::frameCount();
    for (const auto& operation : pending) {
        // A load requested in frame 10 is skipped in frame 10. In frame 11 it reaches 0.9 and, if
        // activation is allowed, is activated in the same pass; otherwise it waits at 0.9.
        if (operation->done || operation->startFrame == frame) continue;
        if (!operation->prepared) {
            operation->prepared = true;
            operation->progress = 0.9F;
        }
        if (!operation->allowSceneActivation) continue;
        // Removed before activation, so code run by the load does not find it still pending and
        // start it again.
        std::erase(State().pending, operation);
        Scene loaded;
        std::exception_ptr failure;
        try {
            loaded = operation->activate();
        } catch (...) {
            // The error is kept for the operation, so one failed load does not stop the others in
            // this pass.
            failure = std::current_exception();
        }
        operation->Complete(std::move(loaded), std::move(failure));
    }
}

std::shared_ptr<SceneState> SceneManager::ActiveSceneState() {
    auto& scenes = State();
    // State() only covers an empty list. While several scenes are being closed, the active one may
    // be gone already, and the first still open then takes its place.
    EnsureActive(scenes);
    return scenes.active;
}

std::shared_ptr<SceneState> SceneManager::SurvivorsState() {
    auto& scenes = State();
    // Created on first use and numbered from the same counter as ordinary scenes.
    if (!scenes.survivors) scenes.survivors = NewScene(scenes, SurvivorsName, SurvivorsName);
    return scenes.survivors;
}

std::vector<std::shared_ptr<SceneState>> SceneManager::AllSceneStates() {
    auto all = State().open;
    if (State().survivors) all.push_back(State().survivors);
    return all;
}

void SceneManager::CloseAll() {
    auto& scenes = State();
    const auto open = scenes.open;
    for (const auto& scene : open) Close(scenes, scene);
    if (scenes.survivors) {
        DestroyObjectsOf(*scenes.survivors);
        // Scene values still held elsewhere now report it as unloaded; dropping the pointer lets
        // the next use create a fresh survivors' scene.
        scenes.survivors->loaded = false;
        scenes.survivors = nullptr;
    }
    EnsureActive(scenes);
}

void SceneManager::Reset() {
    // Comes first so that registrations or loads added while objects are destroyed are cleared
    // too. Pending operations are dropped without being completed, and the handle counter runs on,
    // so old handles are not reused.
    CloseAll();
    auto& scenes = State();
    scenes.registered.clear();
    scenes.pending.clear();
}

// Returns the first match, going through open scenes in load order and the survivors' scene last.
std::shared_ptr<Component> Object::FindComponent(const std::function<bool(Component&)>& match, bool includeInactive) {
    std::shared_ptr<Component> found;
    for (const auto& scene : SceneManager::AllSceneStates()) {
        for (const auto& root : scene->roots) {
            CollectComponents(*root, includeInactive, match, found);
            if (found) return found;
        }
    }
    return nullptr;
}

namespace {

// Searches depth first, an object's own components before its children. A set found is both the
// result and the signal that ends the recursion.
void CollectComponents(const GameObject& object, bool includeInactive, const std::function<bool(Component&)>& match,
                       std::shared_ptr<Component>& found) {
    // Returning here skips the whole subtree, not just this object's components.
    if (object.IsDestroyed() || (!includeInactive && !object.ActiveInHierarchy())) return;
    for (const auto& component : object.GetComponents<Component>()) {
        if (const auto live = component.Lock(); live && match(*live)) {
            found = live;
            return;
        }
    }
    for (const auto& child : object.Children()) {
        if (const auto live = child.Lock()) CollectComponents(*live, includeInactive, match, found);
        if (found) return;
    }
}

}  // namespace

}  // namespace Zeltra
