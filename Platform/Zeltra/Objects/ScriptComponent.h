#pragma once
// A scripted component (behaviour): Awake() is its creation handler, Update() runs once per frame.
//
// Awake() runs once: after the component's scene (or template clone) has been built, or at once when the
// component is added to a live object; for an object inactive at that moment, when it first becomes active in
// hierarchy. Update() runs in the frame loop's update stage for awoken, enabled components on objects active in
// hierarchy. An error escaping Awake, Update or OnDestroy is logged as an error and the engine goes on.

#include "Platform/Zeltra/Objects/Component.h"

namespace Zeltra {

class ScriptComponent : public Component {
public:
    virtual void Awake() {}
    virtual void Update() {}
    // Runs when the component is destroyed (also when its object or scene is).
    virtual void OnDestroy() {}

    bool enabled() const noexcept { return _enabled; }
    void SetEnabled(bool enabled) noexcept { _enabled = enabled; }
    bool IsAwake() const noexcept { return _awoken; }

protected:
    ScriptComponent() = default;
    void DestroyNow() override;

private:
    friend class Engine;
    void OnActivated() final;
    void RunUpdate();

    bool _enabled = true;
    bool _awoken = false;
    bool _destroying = false;
};

}  // namespace Zeltra
