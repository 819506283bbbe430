/*
 * Finds a component's owner through a weak reference and, unless already destroyed, detaches the
 * component from a surviving owner on destruction.
 */
#include "Platform/Zeltra/Component.h"

#include "Platform/Zeltra/GameObject.h"

namespace Zeltra {

Handle<GameObject> Component::GetGameObject() const { return Handle<GameObject>(_gameObject.lock()); }

void Component::DestroyNow() {
    if (IsDestroyed()) return;
    Object::DestroyNow();
    if (const auto owner = _gameObject.lock()) owner->Detach(*this);
}

}  // namespace Zeltra
