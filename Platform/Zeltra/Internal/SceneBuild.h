#pragma once
// Marks the time a scene or template clone is being built: creation handlers of components attached meanwhile
// wait until the outermost build has finished, and objects created without a scene go into the scene being built.

#include <memory>
#include <vector>

#include "Platform/Zeltra/Internal/SceneState.h"

namespace Zeltra {

class Component;

class SceneBuild {
public:
    // `scene` (may be null) receives objects created without a scene while this build lasts.
    explicit SceneBuild(std::shared_ptr<SceneState> scene);
    ~SceneBuild();
    SceneBuild(const SceneBuild&) = delete;
    SceneBuild& operator=(const SceneBuild&) = delete;

    // Runs the pending activations when this is the outermost build. Call on success only.
    void Finish();

    static bool InProgress() noexcept;
    // The scene objects without a scene go to during a build; null outside one.
    static std::shared_ptr<SceneState> TargetScene();
    static void AddPending(const std::shared_ptr<Component>& component);

private:
    std::shared_ptr<SceneState> _previousTarget;
    bool _finished = false;
};

}  // namespace Zeltra
