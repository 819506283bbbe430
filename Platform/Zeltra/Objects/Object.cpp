#include "Platform/Zeltra/Objects/Object.h"

#include "Platform/Zeltra/Engine/Application.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Internal/DestroyQueue.h"
#include "Platform/Zeltra/Scenes/Prefab.h"

namespace Zeltra {

void Object::Destroy(const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) return;
    if (Application::isPlaying()) {
        DestroyQueue::Defer(object);
    } else {
        DestroyQueue::DestroyNow(*object);
    }
}

void Object::DestroyImmediate(const std::shared_ptr<Object>& object) {
    // Takes no notice of isPlaying() and, unlike Destroy(), also passes on an object already
    // marked destroyed.
    if (object) DestroyQueue::DestroyNow(*object);
}

Handle<GameObject> Object::Instantiate(const Prefab& prefab) { return prefab.Instantiate(); }

Handle<GameObject> Object::Instantiate(const Prefab& prefab, const Handle<GameObject>& parent) {
    return prefab.Instantiate(parent);
}

}  // namespace Zeltra
