#include "Platform/Zeltra/Objects/ScriptComponent.h"

#include "Platform/Zeltra/Internal/LogErrors.h"

namespace Zeltra {

void ScriptComponent::OnActivated() {
    if (_awoken || IsDestroyed()) return;
    _awoken = true;
    LogErrors([this] { Awake(); });
}

void ScriptComponent::RunUpdate() {
    LogErrors([this] { Update(); });
}

void ScriptComponent::DestroyNow() {
    if (IsDestroyed() || _destroying) return;
    _destroying = true;
    // OnDestroy runs while the component is still alive; destroying it again from there does nothing.
    if (_awoken) LogErrors([this] { OnDestroy(); });
    Component::DestroyNow();
}

}  // namespace Zeltra
