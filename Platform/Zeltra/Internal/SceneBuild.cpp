/*
 * Tracks nested scene builds and holds pending components back until the outermost build finishes.
 * Each SceneBuild raises the depth and may set the target scene; its destructor restores the
 * previous target, so builds must end in reverse order. Pending components wait in one shared
 * list, which the outermost build activates in Finish or drops if it ends without Finish.
 */
#include "Platform/Zeltra/Internal/SceneBuild.h"

#include "Platform/Zeltra/Objects/Component.h"
#include "Platform/Zeltra/Objects/GameObject.h"

namespace Zeltra {

namespace {

struct BuildState {
    int depth = 0;
    std::shared_ptr<SceneState> target;
    std::vector<std::weak_ptr<Component>> pending;
};

BuildState& State() {
    static BuildState state;
    return state;
}

}  // namespace

SceneBuild::SceneBuild(std::shared_ptr<SceneState> scene) {
    auto& state = State();
    _previousTarget = state.target;
    if (scene) state.target = std::move(scene);
    ++state.depth;
}

SceneBuild::~SceneBuild() {
    auto& state = State();
    --state.depth;
    state.target = _previousTarget;
    if (state.depth == 0 && !_finished) state.pending.clear();
}

void SceneBuild::Finish() {
    auto& state = State();
    _finished = true;
    // A nested build leaves the list to the outermost one.
    if (state.depth != 1) return;
    // Leave the build first: creation handlers that create objects see a live scene.
    --state.depth;
    state.target = _previousTarget;
    // Taken out before the loop, so that a handler which runs its own build fills a fresh list,
    // not the one being walked.
    auto pending = std::move(state.pending);
    state.pending.clear();
    for (const auto& weak : pending) {
        const auto component = weak.lock();
        if (!component || component->IsDestroyed()) continue;
        const auto object = component->GetGameObject();
        if (object && object->ActiveInHierarchy()) GameObject::Activate(*component);
    }
    // Balances the decrement in the destructor.
    ++state.depth;
    state.target = _previousTarget;
}

bool SceneBuild::InProgress() noexcept { return State().depth > 0; }

std::shared_ptr<SceneState> SceneBuild::TargetScene() { return State().depth > 0 ? State().target : nullptr; }

void SceneBuild::AddPending(const std::shared_ptr<Component>& component) { State().pending.push_back(component); }

}  // namespace Zeltra
