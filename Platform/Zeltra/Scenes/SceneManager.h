#pragma once
// Open scenes, the active scene, and loading scenes by name.
//
// Application scenes are registered by name, built in code (RegisterScene) or from scene data (RegisterSceneData,
// the JSON format of docs/DataFormats.md). Single-mode loads close every open scene (their objects are destroyed at
// once) except the survivors' scene of DontDestroyOnLoad objects; additive loads add the scene. The new scene of a
// single-mode load becomes the active one. Creation handlers (Awake) of the new scene's components run after the
// whole scene has been built. Before any load there is one empty, unnamed scene.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Zeltra/Scenes/SceneLoadOperation.h"
#include "Platform/Zeltra/Scenes/Scene.h"

namespace Zeltra {

enum class LoadSceneMode { Single, Additive };

class SceneManager {
public:
    using SceneBuilder = std::function<void(Scene&)>;

    SceneManager() = delete;

    // Registers (or replaces) a scene built by code.
    static void RegisterScene(std::string name, SceneBuilder build);
    // Registers (or replaces) a scene built from data. Raises InvalidOperationException for malformed data.
    static void RegisterSceneData(std::string name, std::string_view json);
    static bool IsSceneRegistered(std::string_view name);

    static Scene GetActiveScene();
    // Raises ArgumentException for a scene that is not open.
    static void SetActiveScene(const Scene& scene);
    // Open scenes in load order; the survivors' scene is not counted among them.
    static std::vector<Scene> GetOpenScenes();
    static std::size_t sceneCount();
    // The first open scene of that name; invalid if none.
    static Scene GetSceneByName(std::string_view name);
    // The scene holding DontDestroyOnLoad objects (named "DontDestroyOnLoad").
    static Scene DontDestroyOnLoadScene();

    // Loads a registered scene now. Raises ArgumentException naming the scene when it is not registered; an error
    // of its builder propagates after the half-built scene has been removed.
    static Scene LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads a scene from data now. `path` is recorded as the scene's path (a bundle location); it defaults to the
    // name. Raises InvalidOperationException for malformed data.
    static Scene LoadSceneFromData(std::string name, std::string_view json, LoadSceneMode mode, std::string path = "");

    // The same loads, completing in a later frame. LoadSceneAsync raises ArgumentException at once for a scene
    // that is not registered; LoadSceneFromDataAsync raises InvalidOperationException at once for malformed data,
    // and parses the data at once, so its progress is 0.9 from the start.
    static AsyncOperation LoadSceneAsync(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    static AsyncOperation LoadSceneFromDataAsync(std::string name, std::string_view json, LoadSceneMode mode,
                                                 std::string path = "");

    // Closes an open scene, destroying its objects. Raises ArgumentException for a scene that is not open.
    // Closing the last open scene leaves an empty, unnamed scene active.
    static void UnloadScene(const Scene& scene);

private:
    friend class Engine;
    friend class GameObject;
    friend class Object;
    friend class Prefab;

    // Advances pending asynchronous loads (update stage).
    static void UpdatePendingLoads();
    static std::shared_ptr<SceneState> ActiveSceneState();
    static std::shared_ptr<SceneState> SurvivorsState();
    // Open scenes, then the survivors' scene.
    static std::vector<std::shared_ptr<SceneState>> AllSceneStates();
    // Destroys every open scene's objects, survivors too (engine shutdown).
    static void CloseAll();
    // Destroys every scene and forgets registrations and pending loads.
    static void Reset();
};

}  // namespace Zeltra
