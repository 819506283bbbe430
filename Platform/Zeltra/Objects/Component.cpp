/*
 * Links a component to its game object by a weak reference and has the owner drop it on
 * destruction.
 */
#include "Platform/Zeltra/Objects/Component.h"

#include "Platform/Zeltra/Objects/GameObject.h"

namespace Zeltra {

Handle<GameObject> Component::GetGameObject() const { return Handle<GameObject>(_gameObject.lock()); }

void Component::DestroyNow() {
    if (IsDestroyed()) return;
    Object::DestroyNow();
    if (const auto owner = _gameObject.lock()) owner->Detach(*this);
}

}  // namespace Zeltra
