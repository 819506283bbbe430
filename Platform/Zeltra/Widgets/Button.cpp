/*
 * Decides whether a button takes a click and, if so, runs its listeners. Click repeats the full
 * IsClickable check on each call, so state changed since an earlier check still counts.
 */
#include "Platform/Zeltra/Widgets/Button.h"

#include "Platform/Zeltra/Widgets/CanvasGroup.h"
#include "Platform/Zeltra/Objects/GameObject.h"

namespace Zeltra {

bool Button::IsClickable() const {
    if (IsDestroyed() || !_interactable) return false;
    const auto object = GetGameObject();
    if (!object || !object->ActiveInHierarchy()) return false;
    // Starts at the button's own object, so a group beside the button counts too.
    for (auto current = object; current; current = current->Parent()) {
        for (const auto& group : current->GetComponents<CanvasGroup>()) {
            if (!group->interactable()) return false;
        }
    }
    return true;
}

bool Button::Click() {
    if (!IsClickable()) return false;
    const auto self = shared_from_this();  // a listener may destroy the button
    _onClick.Invoke();
    return true;
}

}  // namespace Zeltra
