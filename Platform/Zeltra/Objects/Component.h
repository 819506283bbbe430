#pragma once
// Base of the components attached to game objects.

#include <memory>

#include "Platform/Zeltra/Objects/Handle.h"
#include "Platform/Zeltra/Objects/Object.h"

namespace Zeltra {

class GameObject;

class Component : public Object {
public:
    // The game object carrying this component; unassigned for a component never attached.
    Handle<GameObject> GetGameObject() const;

protected:
    Component() = default;
    void DestroyNow() override;

private:
    friend class GameObject;

    // Called when the component's game object is (or becomes) active in a scene that has finished building.
    virtual void OnActivated() {}

    std::weak_ptr<GameObject> _gameObject;
};

}  // namespace Zeltra
